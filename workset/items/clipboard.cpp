/*
 * Collects text in one growing buffer, hands it whole to the desktop clipboard and appends what
 * the desktop holds. The length leaves out the terminator, and each append keeps the capacity at
 * least one above it, so mText can write the zero in place.
 */
#include "workset/items/clipboard.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/exceptions.h"
#include "platform/system.h"

void CClipboard::mAppend(const char* text, std::size_t length) {
  if (!text || !length) return;
  if (length_ + length + 1 > capacity_) {
    // A first append of 5 characters allocates 6. Appending 3 more needs 9, so the buffer grows to
    // 6 + 10000 = 10006.
    const std::size_t grown =
        capacity_ == 0 ? length + 1 : capacity_ + std::max(length + 1, kGrowth);
    std::unique_ptr<char[]> t(new (std::nothrow) char[std::max(grown, length_ + length + 1)]);
    if (!t) throw CTLMemoryException("CClipboard");
    if (length_) std::memcpy(t.get(), text_.get(), length_);
    text_ = std::move(t);
    capacity_ = std::max(grown, length_ + length + 1);
  }
  std::memcpy(text_.get() + length_, text, length);
  length_ += length;
}

void CClipboard::mAppendText(const char* text) {
  if (text) mAppend(text, std::strlen(text));
}

void CClipboard::mTerminate() {
  if (text_ && length_ < capacity_) text_[length_] = 0;
}

// The pointer is into the buffer itself and ends with the next growth or mClear.
const char* CClipboard::mText() {
  if (!length_) return nullptr;
  mTerminate();
  return text_.get();
}

void CClipboard::mClear() {
  text_.reset();
  length_ = capacity_ = 0;
}

bool CClipboard::mPut() {
  const char* text = mText();
  if (!text) return false;
  try {
    plat::setClipboardText(std::string(text, length_));
  } catch (...) {
    mClear();
    return false;
  }
  return true;
}

bool CClipboard::mGet() {
  std::string text;
  try {
    text = plat::clipboardText();
  } catch (...) {
    return false;
  }
  if (text.empty()) return false;
  mAppend(text.data(), text.size());
  return true;
}
