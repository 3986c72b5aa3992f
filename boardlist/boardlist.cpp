#include "boardlist/boardlist.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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

// Blocks made ready ahead of need by a helper thread while a long list is read. Writing to
// every page of a fresh block is what makes the system provide its memory; done on another
// processor, that cost overlaps the reading instead of adding to it.
struct blocksupply {
  static constexpr std::size_t ahead = 8;
  static constexpr std::size_t pagesize = 4096;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<unsigned char*> ready;  // prepared, not yet handed out
  bool running = false, stopping = false, failed = false;
  std::thread helper;

  void prepare() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return stopping || ready.size() < ahead; });
      if (stopping) return;
      hold.unlock();
      unsigned char* block = static_cast<unsigned char*>(
          ::operator new(recordpool::blocksize, std::nothrow));
      if (block) {
        for (std::size_t at = 0; at < recordpool::blocksize; at += pagesize) block[at] = 0;
      }
      hold.lock();
      if (!block) {
        failed = true;
        changed.notify_all();
        return;
      }
      ready.push_back(block);
      changed.notify_all();
    }
  }

  // A block from the helper while it runs (or one it left over), else a new one.
  unsigned char* take() {
    {
      std::unique_lock<std::mutex> hold(lock);
      if (running) changed.wait(hold, [this] { return !ready.empty() || failed; });
      if (!ready.empty()) {
        unsigned char* block = ready.back();
        ready.pop_back();
        changed.notify_all();
        return block;
      }
    }
    return static_cast<unsigned char*>(::operator new(recordpool::blocksize));
  }

  void start() {
    std::lock_guard<std::mutex> hold(lock);
    if (running) return;
    running = true;
    stopping = failed = false;
    try {
      helper = std::thread([this] { prepare(); });
    } catch (const std::system_error&) {
      running = false;  // no thread to be had: blocks are made as they are needed
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!running) return;
      stopping = true;
      running = false;
    }
    changed.notify_all();
    helper.join();
  }
};

blocksupply& supply() {
  static blocksupply* s = ::new blocksupply();
  return *s;
}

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
    pool.next = supply().take();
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

recordprefetch::recordprefetch() {
  if (pooled) supply().start();
}

recordprefetch::~recordprefetch() {
  if (pooled) supply().stop();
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
