// The program's text clipboard object: text collected piece by piece, put
// on the desktop's clipboard as one text, or taken from it.
#pragma once
#include <cstddef>
#include <memory>

class CClipboard {
 public:
  // The smallest growth after the first.
  static constexpr std::size_t kGrowth = 10000;

  CClipboard() = default;
  virtual ~CClipboard() = default;
  CClipboard(const CClipboard&) = delete;
  CClipboard& operator=(const CClipboard&) = delete;

  // Appends the characters without a terminator: the first growth makes
  // room for length + 1, later ones for the larger of length + 1 and
  // 10000 more.
  void mAppend(const char* text, std::size_t length);
  void mAppendText(const char* text);
  // The text, terminated; null when empty.
  const char* mText();
  void mClear();
  // Puts the text on the desktop clipboard; a failed hand-over clears it.
  // Quiet on failure.
  bool mPut();
  // Appends the desktop clipboard's text; false when it holds none.
  bool mGet();

  std::size_t mLength() const { return length_; }
  std::size_t mCapacity() const { return capacity_; }

 private:
  void mTerminate();

  std::unique_ptr<char[]> text_;
  std::size_t length_ = 0, capacity_ = 0;
};
