// The kit's gallery section renders every control into cells that hold a real picture.
// This program keeps its own list of sections (the gallery program keeps the real one).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QRegularExpression>

#include "platform/gui/resources.h"
#include "tools/gallery/gallery_section.h"

namespace gallery {
namespace {
std::vector<Section>& List() {
  static std::vector<Section> sections;
  return sections;
}
}  // namespace
bool AddSection(Section section) {
  List().push_back(std::move(section));
  return true;
}
const std::vector<Section>& Sections() { return List(); }
}  // namespace gallery

namespace {

TEST(GallerySection, EveryControlInEachStateHasACell) {
  ASSERT_EQ(gallery::Sections().size(), 5u);
  // The cells are written out, so a person can look at them (build/tests/gallery-controls/).
  const QString out = QDir::currentPath() + "/gallery-controls";
  QDir().mkpath(out);
  size_t cells = 0;
  for (const auto& section : gallery::Sections()) {
    SCOPED_TRACE(section.title.toStdString());
    EXPECT_TRUE(section.title.startsWith("Controls: "));
    const std::vector<gallery::Cell> made = section.cells();
    EXPECT_FALSE(made.empty());
    for (const auto& cell : made) {
      SCOPED_TRACE(cell.label.toStdString());
      ASSERT_FALSE(cell.image.isNull());
      EXPECT_GT(cell.image.width(), 10);
      EXPECT_GT(cell.image.height(), 10);
      EXPECT_FALSE(gui::IsPlaceholder(cell.image));
      // Not one flat colour: something is drawn.
      const QImage img = cell.image.convertToFormat(QImage::Format_RGB32);
      bool varied = false;
      for (int y = 0; y < img.height() && !varied; ++y)
        for (int x = 0; x < img.width() && !varied; ++x) varied = img.pixel(x, y) != img.pixel(0, 0);
      EXPECT_TRUE(varied);
      QString name = cell.label;
      name.replace(QRegularExpression("[^A-Za-z0-9_]+"), "-");
      cell.image.save(out + "/" + name + ".png");
      ++cells;
    }
  }
  EXPECT_GE(cells, 40u);
}

}  // namespace
