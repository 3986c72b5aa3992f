#include "boardlist/boardlist.h"

#include <new>

namespace boardlist {

boardstate& boards() {
  // Never destroyed: the list lives until the process ends, and releasing a long list record by
  // record at exit would only delay the caller's return to the host.
  alignas(boardstate) static unsigned char storage[sizeof(boardstate)];
  static boardstate* state = ::new (storage) boardstate();
  return *state;
}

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
