#include "boardlist/boardlist.h"

#include <array>
#include <new>
#include <vector>

namespace boardlist {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool pooled = false;
#else
constexpr bool pooled = true;
#endif
#else
constexpr bool pooled = true;
#endif

// Records of one kind: a free list threaded through released records, and the block that new
// records are cut from. Blocks live until the process ends, like the list.
struct recordpool {
  static constexpr std::size_t blocksize = 256 * 1024;
  void* freelist = nullptr;
  unsigned char* next = nullptr;
  std::size_t left = 0;
};

recordpool& poolfor(recordkind kind) {
  static std::array<recordpool, 3>* pools = ::new std::array<recordpool, 3>();
  return (*pools)[static_cast<std::size_t>(kind)];
}

// Records hold texts, small numbers and pointers, so pointer alignment is all they need.
constexpr std::size_t recordalign = alignof(void*);
static_assert(alignof(boardrec) <= recordalign && alignof(boardext) <= recordalign &&
              alignof(boardnode) <= recordalign);

constexpr std::size_t roundup(std::size_t size) {
  return (size + recordalign - 1) / recordalign * recordalign;
}

}  // namespace

void* allocrecord(recordkind kind, std::size_t size) {
  if (!pooled) return ::operator new(size);
  recordpool& pool = poolfor(kind);
  if (pool.freelist) {
    void* p = pool.freelist;
    pool.freelist = *static_cast<void**>(p);
    return p;
  }
  size = roundup(std::max(size, sizeof(void*)));
  if (pool.left < size) {
    pool.next = static_cast<unsigned char*>(::operator new(recordpool::blocksize));
    pool.left = recordpool::blocksize;
  }
  void* p = pool.next;
  pool.next += size;
  pool.left -= size;
  return p;
}

void freerecord(recordkind kind, void* p) noexcept {
  if (!p) return;
  if (!pooled) {
    ::operator delete(p);
    return;
  }
  recordpool& pool = poolfor(kind);
  *static_cast<void**>(p) = pool.freelist;
  pool.freelist = p;
}

boardstate& boards() {
  // Never destroyed: the list lives until the process ends, and releasing a long list record by
  // record at exit would only delay the caller's return to the host.
  alignas(boardstate) static unsigned char storage[sizeof(boardstate)];
  static boardstate* state = ::new (storage) boardstate();
  return *state;
}

void freeboard(std::unique_ptr<boardrec> board) { board.reset(); }

std::unique_ptr<boardrec> copyboard(const boardrec& board) {
  auto copy = std::make_unique<boardrec>();
  copy->phone = board.phone;
  copy->name = board.name;
  copy->speed = board.speed;
  copy->modemtype = board.modemtype;
  copy->filedby = board.filedby;
  if (board.ext) {
    copy->ext = std::make_unique<boardext>();
    boardext& to = *copy->ext;
    const boardext& from = *board.ext;
    to.shortname = from.shortname;
    to.diskmb = from.diskmb;
    to.nodetotal = from.nodetotal;
    to.comments = from.comments;
    std::unique_ptr<boardnode>* tail = &to.nodes;
    for (const boardnode* n = from.nodes.get(); n; n = n->next.get()) {
      *tail = std::make_unique<boardnode>();
      (*tail)->phone = n->phone;
      (*tail)->speed = n->speed;
      (*tail)->modemtype = n->modemtype;
      tail = &(*tail)->next;
    }
  }
  return copy;
}

namespace {

bool samenodes(const boardnode* a, const boardnode* b) {
  for (; a && b; a = a->next.get(), b = b->next.get()) {
    if (!(a->phone == b->phone) || a->speed != b->speed || !(a->modemtype == b->modemtype)) {
      return false;
    }
  }
  return !a && !b;
}

bool sameext(const boardext* a, const boardext* b) {
  if (!a || !b) return !a && !b;
  return a->shortname == b->shortname && a->diskmb == b->diskmb &&
         a->nodetotal == b->nodetotal && a->comments == b->comments &&
         samenodes(a->nodes.get(), b->nodes.get());
}

}  // namespace

bool sameboard(const boardrec& a, const boardrec& b) {
  return a.phone == b.phone && a.name == b.name && a.speed == b.speed &&
         a.modemtype == b.modemtype && a.filedby == b.filedby &&
         sameext(a.ext.get(), b.ext.get());
}

std::size_t countboards(const boardrec* list) {
  std::size_t n = 0;
  for (; list; list = list->next.get()) ++n;
  return n;
}

}  // namespace boardlist
