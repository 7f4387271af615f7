// In-memory line sources and sinks.
#include "common/text/text_file.h"

namespace cmn {

StringSource::StringSource(std::string text, std::string name) : text_(std::move(text)), name_(std::move(name)) {}

// For "a\nb" this yields "a" then "b" and leaves pos_ at 4. A text ending in LF gives no empty
// line after it, and an empty text gives no line at all.
bool StringSource::next_line(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  line = std::string_view(text_).substr(pos_, end - pos_);
  pos_ = end + 1;
  ++line_;
  return true;
}

void StringSink::put(std::string_view text, bool end_line) {
  text_.append(text);
  if (end_line) text_.push_back('\n');
}

}  // namespace cmn
