// A page's tree in one arena. libxml2 builds a tree out of many small
// blocks (a node, a text, an attribute each), and a crawl spends as much
// time in malloc and free for them as in the parse itself, all threads on
// one shared heap. While a TreeArena::Scope is alive, every block libxml2
// asks for on that thread is cut from the arena instead; freeing one costs
// nothing, and the whole tree goes at once when the scope ends.
//
// The rule: nothing made by libxml2 inside a scope may outlive it. Parse,
// read and free the page's tree within the scope (the scope clears the
// thread's last libxml2 error, which may hold arena text, on its way out).
// Outside any scope libxml2 allocates on the heap as always.
//
// install_tree_allocator (run by ensure_xml_init, before the first parse)
// routes libxml2's allocations through here for the whole process.
#pragma once

#include <cstddef>
#include <vector>

#include "common/export.h"

namespace audit::page {

class AUDIT_EXPORT TreeArena {
 public:
  // `keep`: the bytes of blocks kept for the next scope; larger blocks that
  // a large page needed go back to the heap when its scope ends.
  explicit TreeArena(size_t keep = kDefaultKeep);
  ~TreeArena();
  TreeArena(const TreeArena&) = delete;
  TreeArena& operator=(const TreeArena&) = delete;

  static constexpr size_t kDefaultKeep = 128 << 10;

  // libxml2's allocations of this thread go to `arena` while it lives.
  // Scopes do not nest; a scope ends on the thread it began on.
  class AUDIT_EXPORT Scope {
   public:
    explicit Scope(TreeArena& arena);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TreeArena& arena_;
  };

  // Bytes handed out since the scope began, headers included.
  size_t used() const;
  // Bytes of blocks held from the heap.
  size_t reserved() const;

  void* allocate(size_t n);
  // Gives back the last block in place; a small one is kept for the next
  // of its size; any other waits for the reset.
  void release(void* p);
  void* resize(void* p, size_t n);
  bool holds(const void* p) const;
  // Whether `p` was cut from the arena of this thread's scope.
  static bool current_holds(const void* p);

 private:
  struct Block {
    char* begin;
    char* end;
    bool mapped;  // from the system, not the heap
  };
  static void free_block(const Block& b);
  void add_block(size_t at_least);
  void reset();

  // Freed small blocks by size, 8 bytes apart: libxml2 frees as it
  // parses (attribute values, grown texts), and a tree reuses that room.
  static constexpr size_t kSmallest = 8, kLargestReused = 1024;
  void* reused_[kLargestReused / kSmallest + 1] = {};

  const size_t keep_;
  std::vector<Block> blocks_;
  char* top_ = nullptr;  // in the last block
  char* end_ = nullptr;
  void* last_ = nullptr;  // the most recent allocation, if not yet released
  size_t used_before_top_block_ = 0;
};

// Installs the allocation functions for libxml2 (once per process).
AUDIT_EXPORT void install_tree_allocator();

}  // namespace audit::page
