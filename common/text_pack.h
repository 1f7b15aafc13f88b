// Many texts in one buffer, for lists of millions of short entries (the
// batch's addresses): a std::string each costs 32 bytes before its first
// character, a text here its bytes and four more. Not locked: share it
// const once it is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace audit {

class TextPack {
 public:
  TextPack() = default;
  template <class Texts>
  explicit TextPack(const Texts& texts) {
    for (const auto& text : texts) push_back(text);
  }

  // Room for `texts` texts of `bytes` bytes in all, asked for at once: a
  // buffer grown by doubling holds twice its size while it is copied.
  void reserve(size_t texts, size_t bytes) {
    ends_.reserve(texts);
    bytes_.reserve(bytes);
  }
  // std::length_error past 4 GiB of text in all.
  void push_back(std::string_view text) {
    if (bytes_.size() + text.size() > std::numeric_limits<uint32_t>::max()) {
      throw std::length_error("a list of texts larger than 4 GiB");
    }
    bytes_.append(text);
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  }
  std::string_view operator[](size_t i) const {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;  // where each text ends in bytes_
};

}  // namespace audit
