// A line edit that takes a number as digits only, up to a count of them (a port, a timeout):
//
//   port->setValidator(new gui::DigitsValidator(5, port));
//
// It says what QRegularExpressionValidator("[0-9]{0,N}") says, without a pattern engine: that
// one compiles its pattern at the first text it checks, on the GUI thread, as a page is filled.
// GUI thread (it lives with its edit).
#pragma once
#include <QString>
#include <QValidator>

namespace gui {

class DigitsValidator final : public QValidator {
 public:
  DigitsValidator(int maxDigits, QObject* parent) : QValidator(parent), max_(maxDigits) {}
  State validate(QString& input, int&) const override {
    if (input.size() > max_) return Invalid;
    for (const QChar c : input)
      if (c < u'0' || c > u'9') return Invalid;
    return Acceptable;
  }

 private:
  int max_;
};

}  // namespace gui
