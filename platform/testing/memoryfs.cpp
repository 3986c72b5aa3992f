/*
 * Keeps a file system in memory as a tree of shared nodes, each holding its state now beside its
 * state as of the last fsync. Paths go through walk() and find() to a node; open() then ties the
 * node to a descriptor, through which bytes are read, written and locked. Changes land in the live
 * state, and fsync() copies one node's live state to its durable one. durableimage() copies out
 * what a power loss would leave, and restore() starts again from such a copy. Permission bits are
 * stored and reported but not checked.
 */
#include "platform/testing/memoryfs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/pathname.h"

namespace platform::testing {

// A file, directory or symbolic link. Names point to nodes through shared pointers, so hard links
// are several entries sharing one node, and a node with no name left lives on while a descriptor
// or a durable entry still holds it.
struct MemoryFileSystem::Node {
  enum Kind { file, directory, symboliclink } kind = file;
  unsigned perm = 0644;
  uint64_t inode = 0;
  uint64_t links = 0;
  int64_t mtimens = 0, ctimens = 0;
  std::string data;    // a file's contents now
  // Contents and names are made durable apart: syncing a new file saves its bytes here, but its
  // name survives only once its directory's syncedentries has it.
  std::string synced;  // ... as of its last fsync
  std::map<std::string, std::shared_ptr<Node>> entries;        // a directory's names now
  std::map<std::string, std::shared_ptr<Node>> syncedentries;  // ... as of its last fsync
  std::string target;  // a link's
};

// A tree detached from the live one, with the inode counter that goes with it. The counter starts
// at 2 because the root is inode 1.
struct MemoryFileSystem::Image {
  std::shared_ptr<Node> root;
  uint64_t nextinode = 2;
};

namespace {

using Node = MemoryFileSystem::Node;

// Empty parts are dropped: "/a//b/" gives "a" and "b". The leading slash leaves no trace, so a
// caller has to settle beforehand whether the path is absolute.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A copy of the tree below `root`, as it is now or as it would be after a power loss. Nodes
// reached under several names stay one node.
std::shared_ptr<Node> copytree(const std::shared_ptr<Node>& root, bool durable) {
  std::map<const Node*, std::shared_ptr<Node>> copied;
  std::function<std::shared_ptr<Node>(const std::shared_ptr<Node>&)> copy = [&](const std::shared_ptr<Node>& n) {
    auto seen = copied.find(n.get());
    if (seen != copied.end()) return seen->second;
    auto c = std::make_shared<Node>();
    // Entered before the children are copied, so that a node met again under another name finds
    // this copy instead of making a second one.
    copied[n.get()] = c;
    c->kind = n->kind;
    c->perm = n->perm;
    c->inode = n->inode;
    c->mtimens = n->mtimens;
    c->ctimens = n->ctimens;
    c->target = n->target;
    // A file whose name was synced but whose bytes were not comes out empty here, since `synced`
    // starts empty.
    c->data = durable ? n->synced : n->data;
    // The copy starts out fully durable: its live and synced states are the same.
    c->synced = c->data;
    for (const auto& [name, child] : durable ? n->syncedentries : n->entries) c->entries[name] = copy(child);
    c->syncedentries = c->entries;
    return c;
  };
  auto out = copy(root);
  // Link counts as the names in the copy give them.
  for (auto& [from, node] : copied) node->links = 0;
  // Counting entries leaves the root at 0, as no directory names it; restore() puts that right.
  for (auto& [from, node] : copied)
    for (auto& [name, child] : node->entries) ++child->links;
  return out;
}

// Regions are half-open, and a negative end means without end. 0 to 10 and 10 to 20 do not
// overlap, while 5 to -1 overlaps both.
bool overlaps(int64_t s1, int64_t e1, int64_t s2, int64_t e2) {
  return (e2 < 0 || s1 < e2) && (e1 < 0 || s2 < e1);
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() : root_(std::make_shared<Node>()) {
  root_->kind = Node::directory;
  root_->perm = 0755;
  root_->inode = 1;
  root_->links = 1;
}

MemoryFileSystem::~MemoryFileSystem() = default;

// Resolves everything but the last name, giving its directory and the name itself. The name need
// not exist, which lets the same walk serve creating, removing and looking up. An empty name means
// the path is the directory itself, as with "/" or a path ending in dots; callers must test for
// that before they use the name.
int MemoryFileSystem::walk(const std::string& path, Where& at, int depth) {
  // walk() and find() call each other for every link met, so this depth is what ends a loop of
  // links.
  if (depth > 8) return ELOOP;
  std::string absolute = path.empty() || path[0] != '/' ? joined(cwd_, path) : path;
  std::vector<std::string> parts = components(absolute);
  // The directories passed so far, with the root at the bottom. ".." pops one, and at the root it
  // stays there.
  std::vector<std::pair<std::shared_ptr<Node>, std::string>> stack{{root_, "/"}};
  std::size_t last = parts.size();
  // The last name stays unresolved, unless it is "." or "..".
  while (last > 0 && (parts[last - 1] == "." || parts[last - 1] == "..")) --last;
  bool trailingdots = last < parts.size();
  // "/a/b" walks one part and leaves "b" as the name. "/a/b/.." has no last name to leave, so all
  // three parts are walked, ending in /a with an empty name.
  std::size_t upto = trailingdots ? parts.size() : (parts.empty() ? 0 : parts.size() - 1);
  for (std::size_t i = 0; i < upto; ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    // These refer into the stack, so the next node and path are worked out before emplace_back()
    // can move its elements.
    auto& [dir, dirpath] = stack.back();
    auto it = dir->entries.find(part);
    if (it == dir->entries.end()) return ENOENT;
    std::shared_ptr<Node> next = it->second;
    std::string nextpath = joined(dirpath, part);
    if (next->kind == Node::symboliclink) {
      // A relative target counts from the directory that holds the link, not from the working
      // directory.
      std::string target = next->target[0] == '/' ? next->target : joined(dirpath, next->target);
      std::shared_ptr<Node> resolved;
      if (int err = find(target, true, resolved, depth + 1)) return err;
      next = resolved;
      nextpath = target;
    }
    if (next->kind != Node::directory) return ENOTDIR;
    stack.emplace_back(next, nextpath);
  }
  at.dir = stack.back().first;
  at.dirpath = stack.back().second;
  at.name = trailingdots || parts.empty() ? std::string() : parts.back();
  return 0;
}

// Finds the node a path names. With `follow` off, a link in the last place is returned itself;
// links earlier in the path are followed either way, by walk().
int MemoryFileSystem::find(const std::string& path, bool follow, std::shared_ptr<Node>& node, int depth) {
  Where at;
  if (int err = walk(path, at, depth)) return err;
  if (at.name.empty()) {
    node = at.dir;
    return 0;
  }
  auto it = at.dir->entries.find(at.name);
  if (it == at.dir->entries.end()) return ENOENT;
  node = it->second;
  if (follow && node->kind == Node::symboliclink) {
    if (depth > 8) return ELOOP;
    std::string target = node->target[0] == '/' ? node->target : joined(at.dirpath, node->target);
    return find(target, true, node, depth + 1);
  }
  return 0;
}

// The pointer leads into open_, so it must not be kept past a close() of that descriptor. It is
// null for an unknown one.
MemoryFileSystem::OpenFile* MemoryFileSystem::descriptor(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

// Uses the current stamp without moving it on, so changes made between two stampnow() calls carry
// the same time.
void MemoryFileSystem::touch(Node& n) { n.mtimens = n.ctimens = stamp_; }

// Time passes only when it is asked for: each call moves the stamp on by one granularity.
int64_t MemoryFileSystem::stampnow() { return stamp_ += stampgranularity(); }

// Directories report a fixed size of 4096, and a link the length of its target.
void MemoryFileSystem::status(const Node& n, FileStatus& st) const {
  st.device = 1;
  st.inode = n.inode;
  unsigned type = n.kind == Node::file ? S_IFREG : n.kind == Node::directory ? S_IFDIR : S_IFLNK;
  st.mode = type | n.perm;
  st.links = n.links;
  st.size = n.kind == Node::file ? static_cast<int64_t>(n.data.size())
                                 : n.kind == Node::symboliclink ? static_cast<int64_t>(n.target.size()) : 4096;
  st.mtimens = n.mtimens;
  st.ctimens = n.ctimens;
}

// ---- Set-up and inspection -------------------------------------------------------------

void MemoryFileSystem::makedirs(const std::string& path) {
  std::string sofar = path.empty() || path[0] != '/' ? cwd_ : "/";
  for (const std::string& part : components(path)) {
    sofar = joined(sofar, part);
    std::shared_ptr<Node> n;
    // What exists is kept, links to directories included, so calling this again for the same path
    // makes nothing new.
    if (find(sofar, true, n) == 0) continue;
    mkdir(sofar, 0755);
  }
  // Durable at once, as a fixture is.
  std::function<void(Node&)> syncall = [&](Node& n) {
    n.synced = n.data;
    // Run from the root, this makes the names in every directory durable, not just those on
    // `path`. Files are not visited, so their unsynced bytes stay unsynced. A test that wants a
    // name to stay undurable must not call makedirs() or put() afterwards.
    n.syncedentries = n.entries;
    for (auto& [name, child] : n.entries)
      if (child->kind == Node::directory) syncall(*child);
  };
  syncall(*root_);
}

void MemoryFileSystem::put(const std::string& path, std::string_view contents, unsigned mode) {
  if (pathparts(path, Separators::host).dir.size() > 1) makedirs(directoryof(path));
  int fd = -1;
  if (open(path, O_WRONLY | O_CREAT | O_TRUNC, mode, fd) != 0) return;
  std::size_t n = 0;
  write(fd, contents.data(), contents.size(), n);
  // open() applies the mode only to a file it creates; this sets it on one that was already there.
  fchmod(fd, mode);
  fsync(fd);
  close(fd);
  // Called again for its syncing: the fsync above covers the file's bytes, while the name in its
  // directory becomes durable here.
  makedirs(directoryof(path));
}

// Durable at once, as the name goes into both maps. The target is not looked up, so a dangling
// link can be made. A taken name or a missing directory leaves things as they are, without a
// report.
void MemoryFileSystem::symlink(const std::string& target, const std::string& path) {
  Where at;
  if (walk(path, at) != 0 || at.name.empty() || at.dir->entries.count(at.name)) return;
  auto n = std::make_shared<Node>();
  n->kind = Node::symboliclink;
  n->inode = nextinode_++;
  n->perm = 0777;
  n->target = target;
  n->links = 1;
  touch(*n);
  at.dir->entries[at.name] = n;
  at.dir->syncedentries[at.name] = n;
}

// Follows links and returns the live contents, synced or not.
std::optional<std::string> MemoryFileSystem::get(const std::string& path) {
  std::shared_ptr<Node> n;
  if (find(path, true, n) != 0 || n->kind != Node::file) return std::nullopt;
  return n->data;
}

// Does not follow a last link, so a dangling one exists.
bool MemoryFileSystem::exists(const std::string& path) {
  std::shared_ptr<Node> n;
  return find(path, false, n) == 0;
}

std::vector<std::string> MemoryFileSystem::list(const std::string& path) {
  std::vector<std::string> names;
  // readdir() clears the list before it looks, so a path that is missing or no directory gives an
  // empty list.
  readdir(path, names);
  std::sort(names.begin(), names.end());
  return names;
}

// What a power loss now would leave. The copy is deep, so later changes to the live tree do not
// reach it.
std::shared_ptr<const MemoryFileSystem::Image> MemoryFileSystem::durableimage() const {
  auto image = std::make_shared<Image>();
  image->root = copytree(root_, true);
  image->nextinode = nextinode_;
  return image;
}

std::shared_ptr<const MemoryFileSystem::Image> MemoryFileSystem::liveimage() const {
  auto image = std::make_shared<Image>();
  image->root = copytree(root_, false);
  image->nextinode = nextinode_;
  return image;
}

void MemoryFileSystem::restore(const std::shared_ptr<const Image>& image) {
  // Descriptors and locks do not survive. The locks hold plain node pointers, so they must go
  // along with the old tree. nextfd_ is not set back, so an old descriptor number gets EBADF
  // rather than reaching a new file.
  open_.clear();
  locks_.clear();
  // Copied again, so the image stays untouched and can be restored more than once.
  root_ = copytree(image->root, false);
  root_->links = 1;
  // Never goes back, so a number given out since the image was taken does not come up again for
  // another file.
  nextinode_ = std::max(nextinode_, image->nextinode);
}

// ---- Descriptors -------------------------------------------------------------------------

int MemoryFileSystem::open(const std::string& path, int flags, unsigned mode, int& fd) {
  fd = -1;
  Where at;
  if (int err = walk(path, at)) return err;
  std::shared_ptr<Node> node;
  if (at.name.empty()) {
    node = at.dir;
  } else {
    auto it = at.dir->entries.find(at.name);
    if (it != at.dir->entries.end()) {
      // Tested before a link is followed, so an exclusive create also refuses a name held by a
      // dangling link.
      if ((flags & O_CREAT) && (flags & O_EXCL)) return EEXIST;
      node = it->second;
      if (node->kind == Node::symboliclink) {
        if (flags & O_NOFOLLOW) return ELOOP;
        std::string target = node->target[0] == '/' ? node->target : joined(at.dirpath, node->target);
        std::shared_ptr<Node> resolved;
        int err = find(target, true, resolved);
        // Creating through a dangling link makes the file at the link's target.
        if (err == ENOENT && (flags & O_CREAT)) return open(target, flags, mode, fd);
        if (err) return err;
        node = resolved;
      }
    } else {
      if (!(flags & O_CREAT)) return ENOENT;
      node = std::make_shared<Node>();
      node->inode = nextinode_++;
      // Stored as given, with no umask taken off.
      node->perm = mode & 07777;
      node->links = 1;
      touch(*node);
      // Only the live entry is made: until the directory itself is synced, a power loss takes the
      // new name away.
      at.dir->entries[at.name] = node;
      touch(*at.dir);
    }
  }
  int access = flags & O_ACCMODE;
  if (node->kind == Node::directory && access != O_RDONLY) return EISDIR;
  if ((flags & O_DIRECTORY) && node->kind != Node::directory) return ENOTDIR;
  if ((flags & O_TRUNC) && access != O_RDONLY && node->kind == Node::file) {
    // `synced` keeps the old bytes, so a power loss before the next fsync brings them back.
    node->data.clear();
    touch(*node);
  }
  fd = nextfd_++;
  // Holding the node rather than the path keeps the descriptor good after a rename or unlink.
  open_[fd] = OpenFile{node, flags, 0};
  return 0;
}

void MemoryFileSystem::close(int fd) {
  open_.erase(fd);
  // Locks belong to the descriptor, so closing another descriptor of the same file leaves them in
  // place.
  std::erase_if(locks_, [fd](const Held& h) { return h.fd == fd; });
}

int MemoryFileSystem::read(int fd, void* buf, std::size_t size, std::size_t& got) {
  got = 0;
  OpenFile* f = descriptor(fd);
  if (!f || (f->flags & O_ACCMODE) == O_WRONLY) return EBADF;
  if (int err = pread(fd, buf, size, f->pos, got)) return err;
  // Only read() moves the position; pread() takes its offset from the caller and leaves it alone.
  f->pos += static_cast<int64_t>(got);
  return 0;
}

int MemoryFileSystem::pread(int fd, void* buf, std::size_t size, int64_t offset, std::size_t& got) {
  got = 0;
  OpenFile* f = descriptor(fd);
  if (!f || (f->flags & O_ACCMODE) == O_WRONLY) return EBADF;
  if (f->node->kind == Node::directory) return EISDIR;
  if (offset < 0) return EINVAL;
  const std::string& data = f->node->data;
  // At or past the end the call succeeds with nothing read, which is how the end of file shows.
  if (static_cast<std::size_t>(offset) >= data.size()) return 0;
  // With 10 bytes of data, 5 asked for at offset 8 give 2.
  got = std::min(size, data.size() - static_cast<std::size_t>(offset));
  std::memcpy(buf, data.data() + offset, got);
  return 0;
}

int MemoryFileSystem::writeat(OpenFile& f, const char* data, std::size_t size, int64_t offset, std::size_t& put) {
  put = 0;
  if ((f.flags & O_ACCMODE) == O_RDONLY) return EBADF;
  if (offset < 0) return EINVAL;
  std::string& d = f.node->data;
  auto at = static_cast<std::size_t>(offset);
  // Grows the file only when the write passes its end, filling any gap with zeros: 2 bytes at
  // offset 5 of a 3-byte file make it 7 long, with bytes 3 and 4 zero. A write inside the file
  // leaves the rest as it was.
  if (d.size() < at + size) d.resize(at + size, '\0');
  std::memcpy(d.data() + at, data, size);
  touch(*f.node);
  put = size;
  return 0;
}

int MemoryFileSystem::write(int fd, const void* data, std::size_t size, std::size_t& put) {
  put = 0;
  OpenFile* f = descriptor(fd);
  if (!f) return EBADF;
  // Moved to the end before each write, so an appender does not overwrite what another descriptor
  // has added since.
  if (f->flags & O_APPEND) f->pos = static_cast<int64_t>(f->node->data.size());
  if (int err = writeat(*f, static_cast<const char*>(data), size, f->pos, put)) return err;
  f->pos += static_cast<int64_t>(put);
  return 0;
}

int MemoryFileSystem::pwrite(int fd, const void* data, std::size_t size, int64_t offset, std::size_t& put) {
  put = 0;
  OpenFile* f = descriptor(fd);
  if (!f) return EBADF;
  return writeat(*f, static_cast<const char*>(data), size, offset, put);
}

int MemoryFileSystem::writev(int fd, const struct iovec* pieces, int count, std::size_t& put) {
  // Joined first so that the pieces go in as one write, with one look at the end when appending.
  std::string all;
  for (int i = 0; i < count; ++i) all.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  return write(fd, all.data(), all.size(), put);
}

int MemoryFileSystem::copyrange(int from, int64_t offset, int to, std::size_t size, std::size_t& copied) {
  copied = 0;
  std::string buf(size, '\0');
  std::size_t got = 0;
  if (int err = pread(from, buf.data(), size, offset, got)) return err;
  // Goes in at the position of `to` and moves it, while `from` keeps its own. Near the end of the
  // source `got` is less than `size`, and only that much is written.
  return write(to, buf.data(), got, copied);
}

int MemoryFileSystem::seek(int fd, int64_t offset, int whence, int64_t& at) {
  OpenFile* f = descriptor(fd);
  if (!f) return EBADF;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : static_cast<int64_t>(f->node->data.size());
  if (base + offset < 0) return EINVAL;
  // May lie past the end; the file grows only when something is written there.
  at = f->pos = base + offset;
  return 0;
}

int MemoryFileSystem::ftruncate(int fd, int64_t length) {
  OpenFile* f = descriptor(fd);
  // An unknown descriptor gives EBADF, one open for reading only EINVAL.
  if (!f || (f->flags & O_ACCMODE) == O_RDONLY) return f ? EINVAL : EBADF;
  if (length < 0) return EINVAL;
  f->node->data.resize(static_cast<std::size_t>(length), '\0');
  touch(*f->node);
  return 0;
}

int MemoryFileSystem::fsync(int fd) {
  OpenFile* f = descriptor(fd);
  if (!f) return EBADF;
  // On a file this makes its bytes durable, on a directory its names: a create, rename or unlink
  // lasts only after the directory is synced. The access mode is not asked about, because a
  // directory can only be opened for reading.
  f->node->synced = f->node->data;
  f->node->syncedentries = f->node->entries;
  return 0;
}

int MemoryFileSystem::fchmod(int fd, unsigned mode) {
  OpenFile* f = descriptor(fd);
  if (!f) return EBADF;
  // Permissions have no synced twin: copytree() takes the current ones, so this change outlives a
  // power loss without an fsync.
  f->node->perm = mode & 07777;
  return 0;
}

int MemoryFileSystem::setblocking(int fd) { return descriptor(fd) ? 0 : EBADF; }

int MemoryFileSystem::fstat(int fd, FileStatus& st) {
  OpenFile* f = descriptor(fd);
  if (!f) return EBADF;
  status(*f->node, st);
  return 0;
}

// ---- Names -------------------------------------------------------------------------------

int MemoryFileSystem::stat(const std::string& path, FileStatus& st) {
  std::shared_ptr<Node> n;
  if (int err = find(path, true, n)) return err;
  status(*n, st);
  return 0;
}

int MemoryFileSystem::lstat(const std::string& path, FileStatus& st) {
  std::shared_ptr<Node> n;
  if (int err = find(path, false, n)) return err;
  status(*n, st);
  return 0;
}

int MemoryFileSystem::readlink(const std::string& path, std::string& target) {
  std::shared_ptr<Node> n;
  if (int err = find(path, false, n)) return err;
  if (n->kind != Node::symboliclink) return EINVAL;
  target = n->target;
  return 0;
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  Where a, b;
  if (int err = walk(from, a)) return err;
  if (int err = walk(to, b)) return err;
  if (a.name.empty() || b.name.empty()) return EBUSY;
  auto it = a.dir->entries.find(a.name);
  if (it == a.dir->entries.end()) return ENOENT;
  std::shared_ptr<Node> moving = it->second;
  auto there = b.dir->entries.find(b.name);
  if (there != b.dir->entries.end()) {
    // Two names of the same file: nothing is done, and both names stay.
    if (there->second == moving) return 0;
    if (there->second->kind == Node::directory && moving->kind != Node::directory) return EISDIR;
    if (moving->kind == Node::directory && there->second->kind != Node::directory) return ENOTDIR;
    // A directory can be replaced only by another directory, and only while it is empty.
    if (there->second->kind == Node::directory && !there->second->entries.empty()) return ENOTEMPTY;
    // The replaced node loses a name but stays readable through descriptors already open on it.
    --there->second->links;
  }
  a.dir->entries.erase(a.name);
  b.dir->entries[b.name] = moving;
  touch(*a.dir);
  touch(*b.dir);
  // The contents did not change, so only the change time moves.
  moving->ctimens = stamp_;
  return 0;
}

int MemoryFileSystem::exchange(const std::string& a, const std::string& b) {
  Where x, y;
  if (int err = walk(a, x)) return err;
  if (int err = walk(b, y)) return err;
  auto ix = x.dir->entries.find(x.name);
  auto iy = y.dir->entries.find(y.name);
  if (x.name.empty() || y.name.empty()) return EBUSY;
  if (ix == x.dir->entries.end() || iy == y.dir->entries.end()) return ENOENT;
  // Swapping the pointers leaves both names in place throughout and needs no change to the link
  // counts.
  std::swap(ix->second, iy->second);
  touch(*x.dir);
  touch(*y.dir);
  return 0;
}

int MemoryFileSystem::link(const std::string& existing, const std::string& name) {
  std::shared_ptr<Node> n;
  // Not followed: linking to a symbolic link gives the link itself a second name.
  if (int err = find(existing, false, n)) return err;
  if (n->kind == Node::directory) return EPERM;
  Where at;
  if (int err = walk(name, at)) return err;
  if (at.name.empty() || at.dir->entries.count(at.name)) return EEXIST;
  at.dir->entries[at.name] = n;
  ++n->links;
  touch(*at.dir);
  n->ctimens = stamp_;
  return 0;
}

int MemoryFileSystem::unlink(const std::string& path) {
  Where at;
  if (int err = walk(path, at)) return err;
  auto it = at.dir->entries.find(at.name);
  if (at.name.empty()) return EISDIR;
  if (it == at.dir->entries.end()) return ENOENT;
  if (it->second->kind == Node::directory) return EISDIR;
  // Only the live name goes. The node stays for open descriptors, and the directory's synced
  // entries still list the file until the directory is synced, so a power loss before then brings
  // it back.
  --it->second->links;
  at.dir->entries.erase(it);
  touch(*at.dir);
  return 0;
}

int MemoryFileSystem::mkdir(const std::string& path, unsigned mode) {
  Where at;
  if (int err = walk(path, at)) return err;
  if (at.name.empty() || at.dir->entries.count(at.name)) return EEXIST;
  auto n = std::make_shared<Node>();
  n->kind = Node::directory;
  n->inode = nextinode_++;
  n->perm = mode & 07777;
  n->links = 1;
  touch(*n);
  // As with a new file, the name lasts only once the parent directory is synced.
  at.dir->entries[at.name] = n;
  touch(*at.dir);
  return 0;
}

int MemoryFileSystem::readdir(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::shared_ptr<Node> n;
  if (int err = find(path, true, n)) return err;
  if (n->kind != Node::directory) return ENOTDIR;
  // The map keeps names sorted, and "." and ".." are not among them.
  for (const auto& [name, child] : n->entries) names.push_back(name);
  return 0;
}

int MemoryFileSystem::canwriteinto(const std::string& path) {
  std::shared_ptr<Node> n;
  if (int err = find(path, true, n)) return err;
  // Being a directory is enough; its permission bits are not looked at.
  return n->kind == Node::directory ? 0 : ENOTDIR;
}

// ---- Locks -------------------------------------------------------------------------------

int MemoryFileSystem::lock(int fd, LockType type, int64_t offset, int64_t length) {
  OpenFile* f = descriptor(fd);
  if (!f) return EBADF;
  // A length of 0 locks without end, written as -1 for overlaps(). Offset 10 and length 5 give the
  // end 15, which is itself outside the region.
  int64_t end = length == 0 ? -1 : offset + length;
  if (type != LockType::unlock) {
    // Looked through before anything is removed, so a refused change from a read to a write lock
    // leaves the old lock held. Read locks can share a region; a write lock on either side
    // conflicts.
    for (const Held& h : locks_) {
      if (h.fd != fd && h.node == f->node.get() && overlaps(h.start, h.end, offset, end) &&
          (h.type == LockType::write || type == LockType::write))
        return EAGAIN;
    }
  }
  // A lock replaces the open file's own locks on the region (whole ones: the doors lock and
  // let go of the same regions).
  std::erase_if(locks_, [&](const Held& h) { return h.fd == fd && overlaps(h.start, h.end, offset, end); });
  if (type != LockType::unlock) locks_.push_back(Held{fd, f->node.get(), type, offset, end});
  return 0;
}

bool MemoryFileSystem::lockedbyother(int fd, int64_t offset, int64_t length) {
  OpenFile* f = descriptor(fd);
  if (!f) return false;
  int64_t end = length == 0 ? -1 : offset + length;
  for (const Held& h : locks_) {
    // Read locks held by others do not count here, nor do the descriptor's own locks.
    if (h.fd != fd && h.node == f->node.get() && h.type == LockType::write && overlaps(h.start, h.end, offset, end))
      return true;
  }
  return false;
}

}  // namespace platform::testing
