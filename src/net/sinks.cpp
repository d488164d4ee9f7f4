#include "net/sinks.h"

#include <algorithm>

namespace tralbex {

void StringOutput::Insert(std::string_view piece, std::size_t dropFront) {
  if (!alive_.load()) return;
  {
    std::lock_guard lock(mutex_);
    text_.erase(0, std::min(dropFront, text_.size()));
    text_.append(piece);
  }
  if (echo_) echo_(piece);
}

void StringOutput::SetText(std::string_view text) {
  if (!alive_.load()) return;
  std::lock_guard lock(mutex_);
  text_.assign(text);
}

std::string StringOutput::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::size_t StringOutput::Length() const {
  std::lock_guard lock(mutex_);
  return text_.size();
}

void StringStatus::SetText(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    text_.assign(text);
  }
  if (echo_) echo_(text);
}

std::string StringStatus::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace tralbex
