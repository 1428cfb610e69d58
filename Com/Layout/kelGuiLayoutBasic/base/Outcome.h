// What an operation of a collaborator did, and what the window that asked for it tells the
// operator. The collaborators under base/ never open a dialog: they answer an Outcome, and the
// window (or the component's start) shows its message (layout::TellOutcome, core/kit/OutcomeBox.h).
//
//   const layout::Outcome o = settings.SetWebServerPort(port);
//   layout::TellOutcome(shell.MessageOwner(page), o);   // a box only when o.Tells()
//   return o.result;
#pragma once
#include <cstdint>
#include <string>

#include "platform/com/com.h"

namespace layout {

// The product's name, as the caption of its own notices and boxes.
inline constexpr char16_t kProductTitle[] = u"Trelo";

struct Outcome {
  // What the box's caption says: the error caption, or the product's name.
  enum class Caption { kError, kProduct };

  // The operation's own answer (its header says what each value means).
  HRESULT result = S_OK;
  // The text to show (a txt::TextId of res/text_ids.h); 0: nothing to tell.
  uint32_t message = 0;
  // What stands for the text's "%s".
  std::u16string argument;
  Caption caption = Caption::kError;

  bool Tells() const { return message != 0; }
};

}  // namespace layout
