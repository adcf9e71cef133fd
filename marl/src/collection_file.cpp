/*
 * Reads and writes collection files as lines of JSON. LineReader cuts a file into lines;
 * forEachRecord hands them out as text, forEachDoc decodes that text, and loadIndex notes each
 * line's offset and length, which readDoc later uses to fetch one record directly. Reads pass
 * explicit offsets, so they share no file position. For a new version of a file, copyPrefix can
 * carry over leading bytes and RecordWriter appends encoded records, returning pointers of the
 * kind loadIndex builds. The writer needs a final flush, since records may still sit in its
 * buffer.
 */
#include "collection_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "json_codec.h"
#include "util.h"

namespace marl {

namespace {

constexpr std::size_t kWriteBuffer = 4096;

// The limit is spelled out in the text here and in recordTooLong, so both must follow a change of
// kMaxRecordLength.
Error lineTooLong(const std::string& path) {
  return Error("read " + path + ": record line longer than 65535 bytes");
}

Error recordTooLong(std::size_t len) {
  return Error("marl: document of " + std::to_string(len) +
               " bytes exceeds the record limit of 65535 bytes");
}

Error unexpectedEnd(const std::string& path) {
  return Error("read " + path + ": unexpected end of file");
}

// One write may take only part of the data, so this loops on the remainder. After a failure, a
// leading part may already be in the file.
Status writeAll(cartly::FileSystem& fs, int fd, const char* data, std::size_t len,
                const std::string& path) {
  while (len > 0) {
    ssize_t n = fs.write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cartly::fail(osError("write", path, errno));
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// ---- CollectionFile ----

Result<std::unique_ptr<CollectionFile>> CollectionFile::open(cartly::FileSystem& fs,
                                                             const std::string& filename) {
  int fd = fs.open(filename, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, cartly::kPrivateFileMode);
  if (fd < 0) return cartly::fail(osError("open", filename, errno));
  struct stat st;
  if (fs.fstat(fd, &st) != 0) {
    // Closing can overwrite errno, so the fstat error is kept first.
    int err = errno;
    fs.close(fd);
    return cartly::fail(osError("stat", filename, err));
  }
  if (!S_ISREG(st.st_mode)) {
    fs.close(fd);
    return cartly::fail(Error("open " + filename + ": not a regular file"));
  }
  return std::unique_ptr<CollectionFile>(
      new CollectionFile(fs, fd, static_cast<uint64_t>(st.st_size), filename));
}

CollectionFile::~CollectionFile() {
  if (fd_ >= 0) fs_.close(fd_);
}

Status CollectionFile::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  // Cleared before the close, so that even when it fails neither a second call nor the destructor
  // closes the same descriptor number again.
  fd_ = -1;
  if (fs_.close(fd) != 0) return cartly::fail(osError("close", path_, errno));
  return {};
}

// ---- LineReader ----

LineReader::LineReader(const CollectionFile& file)
    : file_(file), buf_(4096 + kReadPadding), cap_(4096) {}

Result<bool> LineReader::next(const char*& text, std::size_t& len) {
  std::size_t scanned = start_;  // bytes before this hold no LF
  for (;;) {
    if (const void* lf = std::memchr(buf_.data() + scanned, '\n', end_ - scanned)) {
      text = buf_.data() + start_;
      len = static_cast<const char*>(lf) - text;
      start_ += len + 1;
      return true;
    }
    // Tested before the end-of-file case, so an unterminated last line obeys the limit too. It
    // also guarantees room to read: a full buffer of 65536 unconsumed bytes fails here, so below a
    // full buffer can still grow.
    if (end_ - start_ > kMaxLineLength) return cartly::fail(lineTooLong(file_.path()));
    if (eof_) {
      // Bytes left after the last LF count as a final line; an empty remainder ends the walk.
      if (start_ == end_) return false;
      text = buf_.data() + start_;
      len = end_ - start_;
      start_ = end_;
      return true;
    }
    // Moves the unfinished line to the front, which is why text handed out earlier is valid only
    // until the next call.
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    // Everything buffered has been searched by now, so the next pass looks for an LF only in the
    // newly read bytes.
    scanned = end_;
    if (end_ == cap_) {
      // Doubles from 4096 through 8192, 16384 and 32768 to 65536, which is the longest line plus
      // its LF.
      cap_ = std::min<std::size_t>(cap_ * 2, kMaxLineLength + 1);
      buf_.resize(cap_ + kReadPadding);
    }
    ssize_t n =
        file_.fs().pRead(file_.fd(), buf_.data() + end_, cap_ - end_, static_cast<off_t>(filePos_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return cartly::fail(osError("read", file_.path(), errno));
    }
    if (n == 0) eof_ = true;
    end_ += static_cast<std::size_t>(n);
    filePos_ += static_cast<uint64_t>(n);
  }
}

// ---- walks ----

Status loadIndex(const CollectionFile& file, DocIndex& index) {
  LineReader reader(file);
  uint64_t offset = 0;
  const char* text;
  std::size_t len;
  for (long line = 1;; ++line) {
    CARTLY_ASSIGN_OR_RETURN(bool more, reader.next(text, len));
    if (!more) return {};
    auto parsed = objectIdOfPadded(text, len);
    // Named, so that whoever meets a damaged file knows which one it is.
    if (!parsed) {
      return cartly::fail(
          cartly::errorf("read {}: line {}: {}", file.path(), line, parsed.error()));
    }
    std::string id = std::move(*parsed);
    index.insert_or_assign(std::move(id), DocPointer{offset, static_cast<uint32_t>(len)});
    // The added one is the LF. Records of 10 and 20 bytes start at 0 and 11, and a third starts at
    // 32.
    offset += len + 1;
  }
}

Status forEachDoc(const CollectionFile& file, const DocConsumer& consumer) {
  // A record's text lies in the line reader's buffer, padded for the decoder.
  return forEachRecord(file, [&](std::string_view record) -> Status {
    CARTLY_ASSIGN_OR_RETURN(Json fields, decodeObjectPadded(record.data(), record.size()));
    Document doc(std::move(fields));
    return consumer(doc);
  });
}

Status forEachRecord(const CollectionFile& file, const RecordConsumer& consumer) {
  LineReader reader(file);
  const char* text;
  std::size_t len;
  for (;;) {
    CARTLY_ASSIGN_OR_RETURN(bool more, reader.next(text, len));
    if (!more) return {};
    CARTLY_RETURN_IF_ERROR(consumer(std::string_view(text, len)));
  }
}

Result<Document> readDoc(const CollectionFile& file, DocPointer ptr) {
  // Kept per thread, so repeated lookups reuse the allocation. The extra kReadPadding bytes are
  // there for the padded decoder.
  thread_local std::vector<char> buf;
  buf.resize(ptr.size + kReadPadding);
  std::size_t got = 0;
  while (got < ptr.size) {
    ssize_t n = file.fs().pRead(file.fd(), buf.data() + got, ptr.size - got,
                                static_cast<off_t>(ptr.offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cartly::fail(osError("read", file.path(), errno));
    // The pointer promises ptr.size bytes, so reaching the end earlier means the file is shorter
    // than the index says.
    if (n == 0) return cartly::fail(unexpectedEnd(file.path()));
    got += static_cast<std::size_t>(n);
  }
  CARTLY_ASSIGN_OR_RETURN(Json fields, decodeObjectPadded(buf.data(), ptr.size));
  return Document(std::move(fields));
}

// ---- writing ----

Status copyPrefix(cartly::FileSystem& fs, int src, int dst, uint64_t len,
                  const std::string& srcPath, const std::string& dstPath) {
  off_t in = 0;
  bool fallback = false;
  while (static_cast<uint64_t>(in) < len) {
    ssize_t n = fs.copyFileRange(src, &in, dst, len - in);
    if (n < 0 && errno == EINTR) continue;
    // Falling back is allowed only while nothing has been copied. The loop below restarts at byte
    // 0 but appends at dst's current position, so after partial progress it would duplicate the
    // bytes already there.
    if (n < 0 && in == 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
         errno == EPERM)) {
      fallback = true;
      break;
    }
    if (n < 0) return cartly::fail(osError("copy", srcPath, errno));
    if (n == 0) return cartly::fail(unexpectedEnd(srcPath));
  }
  if (!fallback) return {};
  std::vector<char> buf(1 << 16);
  uint64_t off = 0;
  while (off < len) {
    ssize_t n = fs.pRead(src, buf.data(), std::min<uint64_t>(buf.size(), len - off), off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cartly::fail(osError("read", srcPath, errno));
    if (n == 0) return cartly::fail(unexpectedEnd(srcPath));
    CARTLY_RETURN_IF_ERROR(writeAll(fs, dst, buf.data(), static_cast<std::size_t>(n), dstPath));
    off += static_cast<uint64_t>(n);
  }
  return {};
}

RecordWriter::RecordWriter(cartly::FileSystem& fs, int fd, const std::string& path, uint64_t offset)
    : fs_(fs), fd_(fd), path_(path), offset_(offset) {
  buf_.reserve(kWriteBuffer);
}

Result<DocPointer> RecordWriter::write(const Document& doc) {
  text_.clear();
  CARTLY_RETURN_IF_ERROR(appendJson(text_, doc.fields()));
  // Checked before offset_ and buf_ change, so a refused document leaves no trace and the writer
  // can go on.
  if (text_.size() > kMaxLineLength) return cartly::fail(recordTooLong(text_.size()));
  DocPointer ptr{offset_, static_cast<uint32_t>(text_.size())};
  text_ += '\n';
  // Counts the LF and advances even while the record is only buffered, so pointers are file
  // positions that hold once flush succeeds.
  offset_ += text_.size();
  // Earlier records go out first, which keeps file order when the next step bypasses the buffer.
  // With 4000 bytes buffered, a 91-byte line still fits (4091); a further 10 bytes would make 4101
  // and flush first.
  if (buf_.size() + text_.size() > kWriteBuffer) CARTLY_RETURN_IF_ERROR(flush());
  if (text_.size() >= kWriteBuffer) {
    CARTLY_RETURN_IF_ERROR(writeAll(fs_, fd_, text_.data(), text_.size(), path_));
  } else {
    buf_ += text_;
  }
  return ptr;
}

Status RecordWriter::flush() {
  CARTLY_RETURN_IF_ERROR(writeAll(fs_, fd_, buf_.data(), buf_.size(), path_));
  buf_.clear();
  return {};
}

}  // namespace marl
