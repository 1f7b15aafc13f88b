// A map bounded in bytes that drops its least recently used entries when
// full. Each key is stored once: the index views the key kept in the list.
// Not thread-safe by itself: the owner guards it.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace audit {

template <typename V>
class LruCache {
 public:
  // The heap bytes a value holds beyond its own object.
  using Weigh = size_t (*)(const V&);

  // What one entry costs besides its key's and its value's heap bytes: the
  // list node and the index node (an estimate of the standard library's).
  static constexpr size_t kEntryOverhead =
      sizeof(std::string) + sizeof(V) + sizeof(size_t) + 2 * sizeof(void*)  // list node
      + sizeof(std::string_view) + 3 * sizeof(void*) + sizeof(size_t);      // index node

  LruCache(size_t max_bytes, size_t max_key_bytes, Weigh weigh)
      : max_bytes_(max_bytes), max_key_bytes_(max_key_bytes), weigh_(weigh) {}
  LruCache(const LruCache&) = delete;
  LruCache& operator=(const LruCache&) = delete;

  // The bytes an entry of `key` and `value` counts.
  size_t cost(std::string_view key, const V& value) const {
    return kEntryOverhead + key.size() + weigh_(value);
  }

  // The value for `key`, which becomes the most recently used; nullopt when absent.
  std::optional<V> get(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  // Stores `value` as the most recently used, dropping the least recently
  // used entries until the bytes fit. A key longer than `max_key_bytes`, or
  // an entry larger than the whole bound, is not stored (and drops nothing);
  // returns whether the value was stored.
  bool put(std::string_view key, V value) {
    const size_t bytes = cost(key, value);
    if (key.size() > max_key_bytes_ || bytes > max_bytes_) return false;
    auto it = index_.find(key);
    if (it != index_.end()) {
      bytes_ -= it->second->bytes;
      it->second->value = std::move(value);
      it->second->bytes = bytes;
      order_.splice(order_.begin(), order_, it->second);
    } else {
      order_.push_front(Entry{std::string(key), std::move(value), bytes});
      index_.emplace(order_.front().key, order_.begin());
    }
    bytes_ += bytes;
    while (bytes_ > max_bytes_) {
      const Entry& oldest = order_.back();
      bytes_ -= oldest.bytes;
      index_.erase(oldest.key);
      order_.pop_back();
    }
    return true;
  }

  size_t size() const { return order_.size(); }
  size_t bytes() const { return bytes_; }
  size_t max_bytes() const { return max_bytes_; }

 private:
  struct Entry {
    std::string key;
    V value;
    size_t bytes;
  };
  const size_t max_bytes_;
  const size_t max_key_bytes_;
  const Weigh weigh_;
  size_t bytes_ = 0;
  std::list<Entry> order_;  // most recently used first; owns the keys
  std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
};

}  // namespace audit
