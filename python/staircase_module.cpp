// The Python binding: staircase._staircase, which the package staircase re-exports. Values are
// taken from buffers in place where they are int64 already, text from byte buffers in place,
// and the GIL is released while the library counts; the buffers stay held until it is back.
#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "staircase/count.hpp"
#include "staircase/pieces.hpp"
#include "staircase/plan.hpp"
#include "staircase/reader.hpp"
#include "staircase/text_pieces.hpp"

namespace py = pybind11;

namespace {

// Reads the name from the type object rather than from the instance, so messages show what Python
// shows for the type: "ndarray", "float", "str". It calls into Python, so the GIL must be held.
std::string type_name(py::handle object) {
  return py::str(py::type::handle_of(object).attr("__name__"));
}

// A buffer of a Python object, held until destroyed (with the GIL held).
class HeldBuffer {
 public:
  // Asks the exporter for a view with the given PyBUF flags. On failure Python's error is already
  // set and is rethrown as it stands; since the constructor then never completes, the destructor
  // does not run and nothing is released that was not acquired.
  HeldBuffer(py::handle object, int flags) {
    if (PyObject_GetBuffer(object.ptr(), &view_, flags) != 0) throw py::error_already_set();
  }
  // A Py_buffer must be released once, and an exporter may let its shape and strides point at
  // fields inside the struct itself, so copying or moving the struct could leave them dangling.
  // Owners therefore build this class in place with std::optional::emplace, and they become
  // unmovable too.
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;
  HeldBuffer(HeldBuffer&&) = delete;
  HeldBuffer& operator=(HeldBuffer&&) = delete;
  ~HeldBuffer() { PyBuffer_Release(&view_); }

  [[nodiscard]] const Py_buffer& view() const noexcept { return view_; }
  // The buffer protocol defines a null format as unsigned bytes, hence "B".
  [[nodiscard]] std::string_view format() const noexcept {
    return view_.format == nullptr ? "B" : view_.format;
  }
  // The format without a byte-order prefix that means this machine's order; "" where the
  // prefix names the other order.
  [[nodiscard]] std::string_view native_format() const noexcept {
    // On a little-endian machine "<b", "=b", "@b" and "b" all come out as "b", while ">b" and "!b"
    // come out as "". An empty result matches no format a caller compares with, so the buffer is
    // refused.
    std::string_view f = format();
    constexpr bool kLittle = std::endian::native == std::endian::little;
    if (f.empty()) return f;
    if (f[0] == '@' || f[0] == '=' || f[0] == (kLittle ? '<' : '>') || (!kLittle && f[0] == '!')) {
      f.remove_prefix(1);
    } else if (f[0] == '<' || f[0] == '>' || f[0] == '!') {
      return "";
    }
    return f;
  }

 private:
  Py_buffer view_{};
};

// An element type of a buffer that every value of it fits int64: a signed integer of 1 to 8
// bytes or an unsigned one of 1 to 4 (NumPy's safe casts to int64), in either byte order.
class IntegerFormat {
 public:
  IntegerFormat(std::size_t width, bool is_signed, bool swapped) noexcept
      : width_(width), signed_(is_signed), swapped_(swapped) {}

  // Speaks of the element type alone. Spacing is a separate matter: take_buffer also requires a
  // stride of 8 before it points a span straight at the buffer.
  [[nodiscard]] bool is_int64_in_place() const noexcept {
    return width_ == 8 && signed_ && !swapped_;
  }

  // The element at `at` (any alignment), widened to int64.
  [[nodiscard]] std::int64_t read(const char* at) const noexcept {
    // The element is copied out bytewise because a strided or packed buffer may place it at an
    // address a typed load could not use.
    unsigned char bytes[8] = {};
    std::memcpy(bytes, at, width_);
    // Reversing just the first width_ bytes turns the other byte order into this machine's, so the
    // loop below handles one case. For example, a big-endian int32 of 1 is 00 00 00 01, which on a
    // little-endian machine becomes 01 00 00 00 before it is assembled.
    if (swapped_) std::reverse(bytes, bytes + width_);
    std::uint64_t raw = 0;
    // Assembles from the most significant byte down. On a little-endian machine that is the last
    // of the width_ bytes; on a big-endian one it is the first, hence the mirrored index.
    for (std::size_t i = width_; i-- > 0;) {
      raw = (raw << 8U) | bytes[std::endian::native == std::endian::little ? i : width_ - 1 - i];
    }
    // For an int16 of -2 the loop gives raw = 0xFFFE; bit 15 is set, so the bits from 16 up are
    // filled and the result is -2 as int64. Width 8 must stay out of this branch: it needs no
    // extension, and a shift by 64 bits would be undefined.
    if (signed_ && width_ < 8 && (raw >> (8 * width_ - 1)) != 0) {
      raw |= ~std::uint64_t{0} << (8 * width_);  // the sign, extended
    }
    return static_cast<std::int64_t>(raw);
  }

 private:
  std::size_t width_;
  bool signed_;
  bool swapped_;
};

// The integer element type of a buffer whose values all fit int64, from its struct format and
// item size; none for anything else (uint64, floats, bool, objects, records).
std::optional<IntegerFormat> integer_format(const HeldBuffer& buffer) {
  std::string_view format = buffer.format();
  constexpr bool kLittle = std::endian::native == std::endian::little;
  bool swapped = false;
  // Unlike HeldBuffer::native_format, which gives up on the other byte order, this keeps the fact
  // in `swapped` and goes on, since read() can reverse the bytes. '!' is network order, that is
  // big-endian; '@' and '=' are this machine's.
  if (!format.empty() && std::string_view("@=<>!").find(format[0]) != std::string_view::npos) {
    const char order = format[0];
    swapped = order == '<' ? !kLittle : (order == '>' || order == '!') ? kLittle : false;
    format.remove_prefix(1);
  }
  // What remains must be one type letter. This turns away records, repeat counts and two-letter
  // codes, whose items are not single integers.
  if (format.size() != 1) return std::nullopt;
  // The width comes from the item size and not from the letter, because a letter such as 'l'
  // stands for 4 or 8 bytes depending on the platform and on the prefix.
  const auto width = static_cast<std::size_t>(buffer.view().itemsize);
  if (width != 1 && width != 2 && width != 4 && width != 8) return std::nullopt;
  const char kind = format[0];
  if (std::string_view("bhilqn").find(kind) != std::string_view::npos) {
    return IntegerFormat(width, true, swapped);
  }
  // An unsigned type of 8 bytes falls through to the refusal, since its values reach 2^64 - 1 and
  // int64 ends at 2^63 - 1. At 4 bytes the largest value is 2^32 - 1, which fits.
  if (std::string_view("BHILQN").find(kind) != std::string_view::npos && width <= 4) {
    return IntegerFormat(width, false, swapped);
  }
  return std::nullopt;
}

// What a buffer's elements are, for a message: the NumPy dtype where the object has one
// (int64, uint64, float32, >i4), the struct format otherwise.
std::string element_type_of(py::handle object, const HeldBuffer& buffer) {
  // A NumPy array of uint64 is described as "uint64 (ndarray)"; a memoryview of doubles has no
  // dtype and is described as "format 'd' (memoryview)".
  if (py::hasattr(object, "dtype")) {
    return py::str(object.attr("dtype")).cast<std::string>() + " (" + type_name(object) + ")";
  }
  return "format '" + std::string(buffer.format()) + "' (" + type_name(object) + ")";
}

// The int64 values of a Python object: a one-dimensional buffer of integers that fit int64,
// int64 of this machine's byte order in place (gathered where it is strided), the others widened
// into a copy; or the ints of any other iterable (each taken by operator.index), gathered.
class Values {
 public:
  Values(py::handle object, const std::string& function) {
    // This test has to come before the buffer test: bytes and bytearray export buffers of unsigned
    // bytes and would otherwise be counted as values from 0 to 255. A memoryview of bytes is not
    // stopped here and is taken as uint8 values.
    if (PyBytes_Check(object.ptr()) != 0 || PyByteArray_Check(object.ptr()) != 0) {
      throw py::type_error(function + "() takes values, not " + type_name(object) +
                           " (count_text takes text)");
    }
    if (PyObject_CheckBuffer(object.ptr()) != 0) {
      // Buffers go first so that an array is read from its memory instead of being iterated
      // element by element through Python objects.
      take_buffer(object, function);
    } else if (PyUnicode_Check(object.ptr()) != 0) {
      // A str is iterable but exports no buffer, so without this branch it would reach gather():
      // the error would then speak of its first character, and an empty str would pass as no
      // values at all.
      throw py::type_error(function + "() takes int64 values, not str (count_text takes text)");
    } else {
      gather(object, function);
    }
  }

  [[nodiscard]] std::span<const std::int64_t> span() const noexcept { return span_; }

 private:
  static std::string refusal(const std::string& function, const std::string& type) {
    return function + "() takes integers that fit int64 (int8 to int64, uint8 to uint32), not " +
           type;
  }

  void take_buffer(py::handle object, const std::string& function) {
    try {
      // PyBUF_RECORDS_RO asks for the format, shape and strides and accepts read-only memory.
      // Because strides are requested, a slice such as a[::2] is exported as it lies and can be
      // gathered below.
      buffer_.emplace(object, PyBUF_RECORDS_RO);
    } catch (py::error_already_set&) {
      // A buffer that cannot be exported (NumPy's datetimes): refused as its type.
      if (!py::hasattr(object, "dtype")) throw;
      throw py::type_error(refusal(function, py::str(object.attr("dtype")).cast<std::string>() +
                                                 " (" + type_name(object) + ")"));
    }
    const Py_buffer& view = buffer_->view();
    const std::optional<IntegerFormat> integers = integer_format(*buffer_);
    // The element type is judged before the number of dimensions, so a two-dimensional float array
    // is reported for its floats.
    if (!integers) throw py::type_error(refusal(function, element_type_of(object, *buffer_)));
    // Must precede the reads of shape[0] and strides[0]: a buffer of zero dimensions, such as a
    // NumPy scalar array, has no such entries.
    if (view.ndim != 1) {
      throw py::value_error(function + "() takes a one-dimensional buffer, not one of " +
                            std::to_string(view.ndim) + " dimensions");
    }
    const auto size = static_cast<std::size_t>(view.shape[0]);
    const auto* data = static_cast<const char*>(view.buf);
    // Both conditions are needed. The type test rules out widths, signs and byte orders that need
    // converting, and the stride test rules out int64 elements with gaps or in reverse. Here span_
    // points into the exporter's memory, so it is valid just as long as buffer_ is held.
    if (integers->is_int64_in_place() && view.strides[0] == 8) {
      span_ = {reinterpret_cast<const std::int64_t*>(data), size};
      return;
    }
    gathered_.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      // The index is made signed before the multiplication because strides can be negative. For
      // a[::-1] over int64, view.buf points at the last element in memory and the stride is -8, so
      // element i is read 8 * i bytes before it.
      gathered_[i] = integers->read(data + static_cast<Py_ssize_t>(i) * view.strides[0]);
    }
    span_ = gathered_;
  }

  // Takes the ints one by one from Python's iterator protocol, with the GIL held throughout since
  // this runs Python code. An empty iterable gives an empty span. If it throws midway, the
  // constructor fails and the values gathered so far go with it.
  void gather(py::handle object, const std::string& function) {
    PyObject* iterator = PyObject_GetIter(object.ptr());
    if (iterator == nullptr) {
      // The error from the iterator request is dropped in favour of one that names the function
      // and the type. The interpreter's error indicator must be clear before type_name calls into
      // Python again.
      PyErr_Clear();
      throw py::type_error(function + "() takes a buffer of int64 or an iterable of ints, not " +
                           type_name(object));
    }
    const auto it = py::reinterpret_steal<py::object>(iterator);
    // The hint just sizes the reserve: a generator without one yields the default 0 and the vector
    // grows as it is filled. A negative result means that asking for the hint raised an error.
    const Py_ssize_t hint = PyObject_LengthHint(object.ptr(), 0);
    if (hint < 0) throw py::error_already_set();
    gathered_.reserve(static_cast<std::size_t>(hint));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
      // PyIter_Next hands over a new reference; stealing it at once means that it is dropped on
      // each way out of the loop body, the throws included.
      const auto item = py::reinterpret_steal<py::object>(raw);
      // PyNumber_Index accepts what can stand for an integer without loss, such as int, bool and
      // NumPy integers, and refuses floats and strings. So True is taken as 1, while 2.0 is an
      // error.
      PyObject* index = PyNumber_Index(item.ptr());
      if (index == nullptr) {
        PyErr_Clear();
        // The number of values gathered so far is also the zero-based position of the one at hand:
        // for [4, 5, 6.5] the message says that value 2 is float.
        throw py::type_error(function + "() takes ints; value " + std::to_string(gathered_.size()) +
                             " is " + type_name(item));
      }
      const auto as_int = py::reinterpret_steal<py::object>(index);
      int overflow = 0;
      // An int beyond the range is reported through `overflow` and sets no Python error. So 2**63
      // gets a message with its position and digits, while 2**63 - 1 is taken. pybind11 turns
      // std::overflow_error into Python's OverflowError.
      const long long value = PyLong_AsLongLongAndOverflow(as_int.ptr(), &overflow);
      if (overflow != 0) {
        throw std::overflow_error(function + "(): value " + std::to_string(gathered_.size()) +
                                  ", " + std::string(py::str(as_int)) + ", is outside int64");
      }
      // The value -1 is both a legitimate result and the sign of a failed conversion; only the
      // error indicator tells them apart.
      if (value == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
      gathered_.push_back(value);
    }
    // PyIter_Next returns null at the end and on an error alike. Without this check, an iterator
    // that raises halfway would pass for a shorter sequence and yield a wrong count.
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    // Set after the loop, since push_back may move the storage while values are still coming in.
    span_ = gathered_;
  }

  // Either the buffer's memory or gathered_ backs span_. The held buffer cannot be moved, which
  // makes Values unmovable as well, so span_ cannot come apart from the storage it refers to. On
  // the converting path the buffer also stays held until this object goes, though the span no
  // longer needs it.
  std::optional<HeldBuffer> buffer_;
  std::vector<std::int64_t> gathered_;
  std::span<const std::int64_t> span_;
};

// The bytes of a contiguous buffer of bytes (bytes, bytearray, memoryview, mmap, a NumPy array
// of uint8), in place.
class Bytes {
 public:
  Bytes(py::handle object, const std::string& function) {
    if (PyObject_CheckBuffer(object.ptr()) == 0) {
      throw py::type_error(function + "() takes bytes, bytearray, memoryview or mmap, not " +
                           type_name(object));
    }
    // Strides are requested here too, so that a strided buffer is exported and then refused below
    // with a message of this binding's own.
    buffer_.emplace(object, PyBUF_RECORDS_RO);
    const Py_buffer& view = buffer_->view();
    const std::string_view format = buffer_->native_format();
    // Signed bytes and chars are accepted along with unsigned ones, since the content is used as
    // raw bytes whatever the letter says. Item size is checked as well as format, so wider
    // elements are never reinterpreted as text.
    if (view.itemsize != 1 || (format != "B" && format != "b" && format != "c")) {
      throw py::type_error(function + "() takes a buffer of bytes, not format '" +
                           std::string(buffer_->format()) + "' (" + type_name(object) + ")");
    }
    // The number of dimensions is not restricted. A C-ordered 2 by 3 array of uint8 passes and is
    // read as its 6 bytes in row order, because view.len is the size in bytes over all dimensions.
    if (PyBuffer_IsContiguous(&view, 'C') == 0) {
      throw py::type_error(function + "() takes a contiguous buffer (" + type_name(object) +
                           " is strided)");
    }
    text_ = {static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len)};
  }

  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  // The same memory as text(), typed for the from_bytes readers. Like text(), it is valid just
  // while this object lives.
  [[nodiscard]] std::span<const std::byte> bytes() const noexcept {
    return std::as_bytes(std::span(text_.data(), text_.size()));
  }

 private:
  std::optional<HeldBuffer> buffer_;
  std::string_view text_;
};

// A thread count from Python: 0 or more, as the library takes it.
unsigned threads_from(std::int64_t threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (one per core) or more");
  // Clamped because a plain cast would wrap: with a 32-bit unsigned, 2^32 would become 0 and so
  // mean one thread per core, and 2^32 + 1 would become 1.
  return static_cast<unsigned>(std::min<std::int64_t>(threads, UINT_MAX));
}

py::bytes bytes_of(const std::vector<std::byte>& bytes) {
  // py::bytes copies the data with an explicit length, so zero bytes inside are kept and the
  // vector may be a temporary.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A read-only NumPy view of a piece's numbers, which keeps the piece alive.
py::array_t<std::int64_t> numbers_of(std::span<const std::int64_t> numbers, py::handle owner) {
  // No base object is passed to the constructor, so pybind11 copies the numbers into memory owned
  // by the array. That is what lets callers pass a span over a local vector.
  py::array_t<std::int64_t> array({static_cast<py::ssize_t>(numbers.size())},
                                  {static_cast<py::ssize_t>(sizeof(std::int64_t))}, numbers.data());
  (void)owner;  // the numbers are made on demand: copied
  array.attr("flags").attr("writeable") = false;
  return array;
}

// "[a, b, c]", or its first eight and how many there are in all.
std::string list_of(std::span<const std::int64_t> numbers) {
  // For the numbers 1 to 10 this gives "[1, 2, 3, 4, 5, 6, 7, 8, ... 10 in all]"; with exactly 8
  // there is no tail. It keeps the repr of a large piece short.
  constexpr std::size_t kShown = 8;
  std::string out = "[";
  for (std::size_t i = 0; i < std::min(numbers.size(), kShown); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(numbers[i]);
  }
  if (numbers.size() > kShown) out += ", ... " + std::to_string(numbers.size()) + " in all";
  return out + "]";
}

std::string repr_of(const staircase::Piece& piece) {
  return "staircase.Piece(size=" + std::to_string(piece.size()) +
         ", count=" + std::to_string(piece.count()) +
         ", holds_zero=" + (piece.holds_zero() ? "True" : "False") +
         ", inner_matches=" + std::to_string(piece.inner_matches()) +
         ", prefix_minima=" + list_of(piece.prefix_minima()) +
         ", staircase=" + list_of(piece.staircase()) + ")";
}

// A file's bytes, mapped where it is a regular file and read otherwise (a pipe, a device).
class FileText {
 public:
  // Returns 0, or the errno of what failed.
  int open(const char* path) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs that the Python process
    // starts while the count runs.
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return errno;
    // The size test matters twice: mmap refuses a length of 0, and some special files report size
    // 0 although they have content. Both go to the read loop, which finds the end by reading.
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      void* mapped =
          mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
      // A failed mapping is not an error. Nothing has been read from the descriptor yet, so the
      // loop below starts at the beginning of the file and gets the whole of it.
      if (mapped != MAP_FAILED) {
        mapped_ = {static_cast<const char*>(mapped), static_cast<std::size_t>(st.st_size)};
        return 0;
      }
    }
    std::vector<char> chunk(std::size_t{1} << 20);
    while (true) {
      const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
      // A signal that arrives before data makes read fail with EINTR; the call is simply repeated.
      // Other failures end the loop with their errno, and count_file then does not look at the
      // partial text.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) return 0;
      // A read may return less than a full chunk, as pipes usually do, so just the bytes received
      // are appended. Only a result of 0 counts as the end.
      read_.append(chunk.data(), static_cast<std::size_t>(got));
    }
  }
  FileText() = default;
  // The descriptor and the mapping each have one owner; a copy would unmap and close them a second
  // time.
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  FileText(FileText&&) = delete;
  FileText& operator=(FileText&&) = delete;
  ~FileText() {
    // mapped_ is set only for sizes above 0, so being empty is the same as having no mapping. The
    // const_cast is there because munmap takes a pointer to non-const memory.
    if (!mapped_.empty()) munmap(const_cast<char*>(mapped_.data()), mapped_.size());
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] std::string_view text() const noexcept {
    // An empty file has neither a mapping nor read bytes and comes out as empty text. The view is
    // valid as long as this object.
    return mapped_.empty() ? std::string_view(read_) : mapped_;
  }

 private:
  int fd_ = -1;
  std::string_view mapped_;
  std::string read_;
};

// The order of the declarations carries the locking. `held` is built with the GIL, then `unlocked`
// drops it; on the way out, by return or by exception, they are destroyed in reverse, so the GIL
// is back before the buffer is released. The other functions here that release the GIL over a held
// argument follow the same order.
std::int64_t count_values(py::handle values, std::int64_t threads) {
  const unsigned t = threads_from(threads);
  const Values held(values, "count");
  const py::gil_scoped_release unlocked;
  // One thread uses the overload without a thread count. 0 is not 1, so it goes to the threaded
  // overload, which takes it as one per core.
  return t == 1 ? staircase::count(held.span()) : staircase::count(held.span(), t);
}

std::int64_t count_text(py::handle data, std::int64_t threads) {
  // Checked before the buffer is taken, so a negative thread count is reported first even when
  // `data` is unsuitable as well.
  const unsigned t = threads_from(threads);
  const Bytes held(data, "count_text");
  const py::gil_scoped_release unlocked;
  return staircase::count_text(held.text(), t);
}

std::int64_t count_file(const py::handle& path, std::int64_t threads) {
  const unsigned t = threads_from(threads);
  PyObject* encoded = nullptr;  // the path as bytes, as the system takes it
  // The converter accepts str, bytes and os.PathLike, applies the file system encoding and refuses
  // paths with a zero byte inside. It returns a new reference, which `name` takes over; `raw`
  // points into that object, so `name` has to outlive the call to open().
  if (PyUnicode_FSConverter(path.ptr(), &encoded) == 0) throw py::error_already_set();
  const auto name = py::reinterpret_steal<py::bytes>(encoded);
  const char* raw = PyBytes_AsString(name.ptr());
  FileText file;
  int error = 0;
  std::int64_t result = 0;
  {
    // Opening and reading can block for long on a pipe or a slow disk, so they run without the GIL
    // as well as the count. No Python call may be made in this block; a failure is therefore
    // carried out of it as a number.
    const py::gil_scoped_release unlocked;
    error = file.open(raw);
    if (error == 0) result = staircase::count_text(file.text(), t);
  }
  if (error != 0) {
    // errno is restored from the saved value because taking the GIL back may have changed it.
    // Python then picks the fitting subclass of OSError, such as FileNotFoundError for ENOENT, and
    // records the path object as the caller gave it.
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
  }
  return result;
}

// Follows the locking order of count_values. The values are read in place, or from the gathered
// copy, during the call, and the result is returned by value.
staircase::Piece summarize(py::handle values) {
  const Values held(values, "summarize");
  const py::gil_scoped_release unlocked;
  return staircase::summarize(held.span());
}

// Bytes that are refused make the library throw while the GIL is released. The guard is unwound
// first, so pybind11 has the GIL again when it turns the exception into a Python error.
staircase::Piece piece_from_bytes(py::handle data) {
  const Bytes held(data, "Piece.from_bytes");
  const py::gil_scoped_release unlocked;
  return staircase::Piece::from_bytes(held.bytes());
}

std::string repr_of(const staircase::TextPiece& piece) {
  // The range is written with its end excluded, so "blocks=0..3" stands for blocks 0, 1 and 2.
  std::string out = "staircase.TextPiece(blocks=" + std::to_string(piece.first_block()) + ".." +
                    std::to_string(piece.end_block());
  // `n` appears just where block 0 is held. "n=None" then means that the count has not been read,
  // which is a different state from the field being absent.
  if (piece.holds_count()) {
    const std::optional<std::int64_t> n = piece.n();
    out += ", n=" + (n ? std::to_string(*n) : std::string("None"));
  }
  if (piece.ends_in_failure()) out += ", ends_in_failure=True";
  return out + ")";
}

// Block k's text again, from a Python callable.
class CalledBlocks final : public staircase::BlockTexts {
 public:
  CalledBlocks(py::object block_text, const char* function)
      : block_text_(std::move(block_text)), function_(function) {}
  std::string_view block(std::uint64_t index) override {
    const py::gil_scoped_acquire locked;
    // The previous block's buffer is released before its object is replaced and before the
    // callable runs. So a callable that reuses one bytearray may resize it between calls, and a
    // view returned earlier is invalid from this point on.
    held_.reset();
    object_ = block_text_(index);
    // If the callable raises, or returns something that is not contiguous bytes, the exception
    // passes up through the library to the caller, with held_ left empty.
    held_.emplace(object_, function_);
    return held_->text();
  }

 private:
  py::object block_text_;
  // Kept as a plain pointer, so it must point at a string that outlives the object; the callers
  // here pass literals.
  const char* function_;
  py::object object_;
  // Declared after object_ and therefore destroyed before it: the buffer is released first, then
  // the reference to its exporter.
  std::optional<Bytes> held_;
};

std::vector<staircase::Questions> text_questions(const staircase::TextPiece& piece,
                                                 const staircase::Ask& ask,
                                                 const py::object& block_text) {
  // With no text to fall back on, the GIL is kept and the summary has to suffice by itself.
  if (block_text.is_none()) return piece.questions(ask);
  // Being callable is tested before being bytes-like, so an object that is both is called. The
  // adapter is declared before the GIL is released, which means that it is destroyed after the GIL
  // is back.
  if (PyCallable_Check(block_text.ptr()) != 0) {
    CalledBlocks blocks(block_text, "TextPiece.questions");
    const py::gil_scoped_release unlocked;
    return piece.questions(ask, blocks);
  }
  const Bytes held(block_text, "TextPiece.questions");
  const py::gil_scoped_release unlocked;
  return piece.questions(ask, held.text());
}

// Here `block_text` is treated as a callable without trying it as bytes, because a count may ask
// for more than one block. Something that cannot be called raises Python's TypeError when the
// first block is requested.
std::int64_t text_count(const staircase::TextPiece& piece, const py::object& block_text) {
  if (block_text.is_none()) return piece.count();
  CalledBlocks blocks(block_text, "TextPiece.count");
  const py::gil_scoped_release unlocked;
  return piece.count(blocks);
}

// A block's index from Python: 0 or more.
std::uint64_t block_from(std::int64_t index) {
  // Tested before the cast, since -1 would otherwise turn into the block index 2^64 - 1.
  if (index < 0) throw py::value_error("a block's index is 0 or more");
  return static_cast<std::uint64_t>(index);
}

staircase::TextPiece summarize_text(py::handle data, std::int64_t index,
                                    std::optional<std::int64_t> limit, bool head) {
  const std::uint64_t block = block_from(index);
  const Bytes held(data, "summarize_text");
  const py::gil_scoped_release unlocked;
  // What counts is whether a limit was given, not its value: limit=0 is still a re-read with a
  // limit of 0. With head=True and no limit, the field is filled with 0. When neither is given,
  // the ordinary summary of the block is made.
  if (limit || head) {
    return staircase::summarize_text(held.text(),
                                     staircase::ReRead{block, head, limit.value_or(0)});
  }
  return staircase::summarize_text(held.text(), block);
}

std::size_t next_cut(py::handle data, std::int64_t at) {
  // A negative offset would become a huge one in the cast below. Unlike the summaries, this call
  // keeps the GIL.
  if (at < 0) throw py::value_error("next_cut() takes an offset of 0 or more");
  const Bytes held(data, "next_cut");
  return staircase::next_cut(held.text(), static_cast<std::size_t>(at));
}

staircase::TextPiece text_piece_from_bytes(py::handle data) {
  const Bytes held(data, "TextPiece.from_bytes");
  const py::gil_scoped_release unlocked;
  return staircase::TextPiece::from_bytes(held.bytes());
}

// The plan's steps: each type with its fields, its byte form and pickling through it.
template <class T>
void bytes_and_pickle(py::class_<T>& c) {
  c.def(
       "to_bytes", [](const T& x) { return bytes_of(x.to_bytes()); }, "The checked byte form.")
      .def_static(
          "from_bytes",
          [](py::handle data) {
            const Bytes held(data, "from_bytes");
            // Read with the GIL held; `held` keeps the argument's memory in place until the result
            // is built.
            return T::from_bytes(held.bytes());
          },
          py::arg("data"), "Reads the byte form back; raises ValueError on bytes it is not.")
      .def(
          "__eq__", [](const T& a, const T& b) { return a == b; }, py::is_operator())
      .def(py::pickle([](const T& x) { return bytes_of(x.to_bytes()); },
                      [](const py::bytes& b) {
                        // A view into `b`, with no copy made. It is used up before the function
                        // returns, while pybind11 still holds the argument.
                        const std::string_view v = b;
                        return T::from_bytes(std::as_bytes(std::span(v.data(), v.size())));
                      }));
}

void bind_plan(py::module_& m) {
  // The enumerators are not exported into the module, so Python reaches them as BlockKind.text or
  // ReadStatus.ok.
  py::enum_<staircase::BlockKind>(m, "BlockKind")
      .value("values", staircase::BlockKind::values)
      .value("text", staircase::BlockKind::text)
      .value("head", staircase::BlockKind::head);
  py::enum_<staircase::ReadStatus>(m, "ReadStatus")
      .value("ok", staircase::ReadStatus::ok)
      .value("end", staircase::ReadStatus::end)
      .value("invalid", staircase::ReadStatus::invalid)
      .value("out_of_range", staircase::ReadStatus::out_of_range);
  py::class_<staircase::BlockHeader> header(m, "BlockHeader",
                                            "A block's summary as a Plan needs it: a few numbers.");
  header.def(py::init<>())
      .def_readwrite("kind", &staircase::BlockHeader::kind)
      .def_readwrite("block", &staircase::BlockHeader::block)
      .def_readwrite("values", &staircase::BlockHeader::values)
      .def_readwrite("inner_matches", &staircase::BlockHeader::inner_matches)
      .def_readwrite("zero", &staircase::BlockHeader::zero)
      .def_readwrite("minimum", &staircase::BlockHeader::minimum)
      .def_readwrite("first", &staircase::BlockHeader::first)
      .def_readwrite("prefix_minima", &staircase::BlockHeader::prefix_minima)
      .def_readwrite("staircase", &staircase::BlockHeader::staircase)
      .def_readwrite("failed", &staircase::BlockHeader::failed)
      .def_readwrite("limit", &staircase::BlockHeader::limit)
      .def_readwrite("count_status", &staircase::BlockHeader::count_status)
      .def_readwrite("count", &staircase::BlockHeader::count);
  bytes_and_pickle(header);
  py::class_<staircase::Ask> ask(m, "Ask",
                                 "What a Plan tells a block: its threshold and the "
                                 "earlier blocks it may match, as (block, minimum).");
  ask.def(py::init<>())
      .def_readwrite("block", &staircase::Ask::block)
      .def_readwrite("threshold", &staircase::Ask::threshold)
      .def_property(
          "earlier",
          [](const staircase::Ask& a) {
            // Builds a fresh list of tuples on each access. Appending to ask.earlier from Python
            // therefore changes a temporary; to change the Ask, assign a whole list.
            py::list out;
            for (const staircase::Earlier& e : a.earlier)
              out.append(py::make_tuple(e.block, e.minimum));
            return out;
          },
          [](staircase::Ask& a, const std::vector<std::pair<std::uint64_t, std::int64_t>>& v) {
            // The argument has been converted in full before this runs, so a list with a malformed
            // pair raises TypeError and leaves the old entries as they were. Assignment replaces
            // and does not extend.
            a.earlier.clear();
            for (const auto& [b, mn] : v) a.earlier.push_back({b, mn});
          });
  bytes_and_pickle(ask);
  py::class_<staircase::Questions> questions(
      m, "Questions", "The values block from_block asks block to_block about (descending).");
  // The C++ fields `from` and `to` are renamed because `from` is a keyword in Python and could not
  // be written as an attribute.
  questions.def(py::init<>())
      .def_readwrite("from_block", &staircase::Questions::from)
      .def_readwrite("to_block", &staircase::Questions::to)
      .def_readwrite("values", &staircase::Questions::values)
      .def("__len__", [](const staircase::Questions& q) { return q.values.size(); });
  bytes_and_pickle(questions);
  py::class_<staircase::Answer> answer(m, "Answer", "Block to_block's answer to from_block.");
  answer.def(py::init<>())
      .def_readwrite("from_block", &staircase::Answer::from)
      .def_readwrite("to_block", &staircase::Answer::to)
      .def_readwrite("asked", &staircase::Answer::asked)
      .def_readwrite("hits", &staircase::Answer::hits);
  bytes_and_pickle(answer);
  py::class_<staircase::ReRead>(m, "ReRead", "A text block a Plan reads again first.")
      .def(py::init<>())
      .def_readwrite("block", &staircase::ReRead::block)
      .def_readwrite("head", &staircase::ReRead::head)
      .def_readwrite("limit", &staircase::ReRead::limit);
  // A Plan has no setters and no byte form here, unlike the types that travel to and from it.
  // PLANNER is a property of the class itself; pybind11 passes the class to its getter, which
  // ignores it.
  py::class_<staircase::Plan>(m, "Plan",
                              "Plan(headers): the plan over every block's header, in order.")
      .def(
          py::init([](const std::vector<staircase::BlockHeader>& h) { return staircase::Plan(h); }),
          py::arg("headers"))
      .def_property_readonly("reread", &staircase::Plan::reread)
      .def_property_readonly("asks", &staircase::Plan::asks)
      .def_property_readonly("questions", &staircase::Plan::questions)
      .def(
          "count",
          [](const staircase::Plan& p, const std::vector<staircase::Answer>& a) {
            // The Python list of answers is converted to a vector for the call, and the count is
            // computed with the GIL held.
            return p.count(a);
          },
          py::arg("answers"))
      .def_property_readonly_static("PLANNER",
                                    [](const py::object&) { return staircase::Plan::kPlanner; });
}

}  // namespace

PYBIND11_MODULE(_staircase, m) {
  m.doc() =
      "The staircase count of signed 64-bit integers, from Python: over values in memory, over a "
      "whole input text as the program reads it, and in pieces that join exactly.";
  m.attr("__version__") = STAIRCASE_VERSION;
  // Each docstring starts with the call as Python code writes it.
  py::options options;
  // The setting is global to pybind11 while `options` lives and is put back when it is destroyed.
  // It therefore has to stay in scope until the end of this function, and it covers what bind_plan
  // defines as well.
  options.disable_function_signatures();

  // `values` is bound as a bare handle, so pybind11 converts nothing by itself: Values sees the
  // original object and decides whether it can be used in place.
  m.def("count", &count_values, py::arg("values"), py::arg("threads") = 1,
        "count(values, threads=1) -> int\n\n"
        "The count over `values`: how many there are, less one when any is 0, less one for every\n"
        "match.\n\n"
        "`values` is a one-dimensional buffer of integers that fit int64: a NumPy array of int8\n"
        "to int64 or uint8 to uint32 in either byte order (int64 counted in place, the others\n"
        "widened into a copy), a memoryview or array.array of such integers; or any iterable of\n"
        "ints. Other buffers (uint64, floats, bool, objects) raise TypeError naming their type,\n"
        "ints outside int64 OverflowError. `threads` > 1 splits the count over that many\n"
        "threads, 0 over one per core. The GIL is released while counting.");
  m.def("count_text", &count_text, py::arg("data"), py::arg("threads") = 1,
        "count_text(data, threads=1) -> int\n\n"
        "The count of a whole input, exactly as the staircase program prints it for these bytes\n"
        "on its standard input: the count n first, then n values (failed reads, numbers out of\n"
        "range, missing values and values after the n-th count as the program counts them).\n\n"
        "`data` is bytes, bytearray, memoryview, mmap or any contiguous buffer of bytes, read in\n"
        "place; str raises TypeError. `threads` > 1 splits the text over that many threads, 0\n"
        "over one per core. The GIL is released while counting.");
  m.def("count_file", &count_file, py::arg("path"), py::arg("threads") = 1,
        "count_file(path, threads=1) -> int\n\n"
        "count_text of the whole file at `path` (str, bytes or os.PathLike), mapped into memory\n"
        "where it is a regular file and read otherwise; `threads` as count_text takes it.\n"
        "Raises OSError when it cannot be opened or read. A file that shrinks while it is\n"
        "mapped stops the process (SIGBUS).");
  m.def("summarize", &summarize, py::arg("values"),
        "summarize(values) -> Piece\n\n"
        "The summary of a stretch of values (taken as count() takes them), which joins exactly\n"
        "with the summaries of the stretches around it.");

  // Nothing here changes a Piece, which is what allows it to be hashable and to be read with the
  // GIL released. The hash is taken over the byte form, so pieces that compare equal must also
  // serialise to identical bytes, or sets and dicts would treat them as different.
  py::class_<staircase::Piece>(
      m, "Piece",
      "The summary of a stretch of values: its size, whether it holds a 0, its inner matches,\n"
      "its prefix minima and its closing staircase. join(a, b) is the summary of a's values\n"
      "followed by b's. Piece() is the empty stretch. Immutable; pickles through its byte form.")
      .def(py::init<>())
      .def_property_readonly("size", &staircase::Piece::size, "How many values the stretch holds.")
      .def_property_readonly("count", &staircase::Piece::count,
                             "count() of the stretch alone: its size, less one when a value is "
                             "0, less its inner matches.")
      .def_property_readonly("holds_zero", &staircase::Piece::holds_zero,
                             "Whether a value of the stretch is 0.")
      .def_property_readonly("inner_matches", &staircase::Piece::inner_matches,
                             "The matches the scan finds inside the stretch.")
      .def_property_readonly(
          "prefix_minima",
          [](const py::object& self) {
            // The vector is given a name because numbers_of receives just a span; its storage has
            // to last until the array has copied it.
            const std::vector<std::int64_t> v =
                self.cast<const staircase::Piece&>().prefix_minima();
            return numbers_of(v, self);
          },
          "The first value, then each value below every earlier one (descending): a read-only "
          "int64 NumPy array.")
      .def_property_readonly(
          "staircase",
          [](const py::object& self) {
            const std::vector<std::int64_t> v = self.cast<const staircase::Piece&>().staircase();
            return numbers_of(v, self);
          },
          "The scan's set at the end of the stretch (ascending): a read-only int64 NumPy array.")
      .def(
          "to_bytes", [](const staircase::Piece& p) { return bytes_of(p.to_bytes()); },
          "The byte form (version 1, little-endian), which Piece.from_bytes reads back on any "
          "machine.")
      .def_static("from_bytes", &piece_from_bytes, py::arg("data"),
                  "Reads the byte form back; bytes that are not one raise ValueError saying "
                  "what is wrong.")
      .def(
          "__eq__",
          [](const staircase::Piece& a, const py::object& b) -> py::object {
            // Returning NotImplemented lets Python try the other operand and then fall back to
            // identity, so piece == 3 is False and raises nothing.
            if (!py::isinstance<staircase::Piece>(b))
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(a == b.cast<const staircase::Piece&>());
          },
          py::is_operator())
      .def(
          "sketch",
          [](const staircase::Piece& p, std::size_t most) {
            // Both parts come back as plain Python lists, unlike the full properties, which give
            // NumPy arrays.
            return py::make_tuple(p.prefix_minima(most), p.staircase(most));
          },
          py::arg("most"),
          "sketch(most) -> (list[int], list[int]): its first `most` prefix minima (the largest,\n"
          "descending); the lowest `most` elements of its staircase (ascending), then its\n"
          "highest where it holds more. What a planner asks and answers for it with.")
      .def("header", &staircase::Piece::header, py::arg("place"),
           "header(place) -> BlockHeader: the piece as block `place` of a Plan.")
      .def("questions", &staircase::Piece::questions, py::arg("ask"),
           "questions(ask) -> list[Questions]: its questions for its Ask.")
      .def("answer", &staircase::Piece::answer, py::arg("questions"),
           "answer(questions) -> Answer: how many of them its staircase holds.")
      .def("__hash__", [](const staircase::Piece& p) { return py::hash(bytes_of(p.to_bytes())); })
      .def("__repr__", [](const staircase::Piece& p) { return repr_of(p); })
      .def("__reduce__", [](const staircase::Piece& p) {
        // By the byte form, through a Python function that every protocol names.
        return py::make_tuple(py::module_::import("staircase").attr("_from_bytes"),
                              py::make_tuple(bytes_of(p.to_bytes())));
      });
  // The first of two overloads under one name. pybind11 tries them in order of definition, so two
  // TextPieces do not match here and go on to the second one; a mixed pair matches neither and
  // raises TypeError.
  m.def(
      "join",
      [](const staircase::Piece& left, const staircase::Piece& right) {
        const py::gil_scoped_release unlocked;
        return staircase::join(left, right);
      },
      py::arg("left"), py::arg("right"),
      "join(left, right) -> Piece or TextPiece\n\n"
      "The summary of left's values followed by right's, exactly: two Pieces, or two\n"
      "TextPieces of adjacent blocks (left's blocks, then right's).\n\n"
      "Raises OverflowError when two Pieces' sizes add up beyond the int64 range, ValueError\n"
      "where right's blocks do not begin where left's end (or right is a second look that\n"
      "left does not wait for), TypeError for anything else.");

  // Like Piece, it offers no way to change it in place: join and with_block return new objects.
  // The hash again rests on the byte form and so asks for the same agreement between equality and
  // serialised bytes.
  py::class_<staircase::TextPiece>(
      m, "TextPiece",
      "The summary of one block of a whole input text, or of adjacent blocks joined: blocks\n"
      "first_block .. end_block - 1. Cut the text at next_cut(), summarize_text() each block\n"
      "anywhere, join() them in order; where the whole waits for a second_look (block, limit),\n"
      "join summarize_text(that block, block, limit) onto it; then count is exactly the\n"
      "program's count of the text. TextPiece() holds no block. Immutable; pickles through\n"
      "its byte form.")
      .def(py::init<>())
      .def_property_readonly("empty", &staircase::TextPiece::empty, "Whether it holds no block.")
      .def_property_readonly("first_block", &staircase::TextPiece::first_block,
                             "The first block it holds (0 when empty).")
      .def_property_readonly("end_block", &staircase::TextPiece::end_block,
                             "One past the last block it holds (0 when empty).")
      .def_property_readonly("holds_count", &staircase::TextPiece::holds_count,
                             "Whether it holds block 0, and so the count.")
      .def_property_readonly("n", &staircase::TextPiece::n,
                             "The count n, once read (an int), or None.")
      .def_property_readonly("ends_in_failure", &staircase::TextPiece::ends_in_failure,
                             "Whether one of its blocks ends at a failed read (garbage, or a "
                             "number out of range): every value after it is 0.")
      .def("count", &text_count, py::arg("block_text") = py::none(),
           "count(block_text=None) -> int\n\n"
           "The program's count of the text made of these blocks, exactly. `block_text(index)` "
           "gives a block's text again (bytes-like), for the block the count reads again (it "
           "holds the n-th value strictly inside) and those it reads on past the prefix minima "
           "their summaries keep; without it, RuntimeError where one must be read, or without "
           "block 0.")
      .def("headers", &staircase::TextPiece::headers,
           "headers() -> list[BlockHeader]: one for each block, for a Plan.")
      .def("questions", &text_questions, py::arg("ask"), py::arg("block_text") = py::none(),
           "questions(ask, block_text=None) -> list[Questions]\n\n"
           "One of its blocks' questions for its Ask. A summary keeps the first few thousand of "
           "a block's prefix minima; where the ask needs those after them, they are read on "
           "from the block's text: `block_text` is that block's text (bytes-like) or a callable "
           "that gives it (called with the block's index, and only then); without it, "
           "RuntimeError there.")
      .def("answer", &staircase::TextPiece::answer, py::arg("questions"),
           "answer(questions) -> Answer: how many of them its block's staircase holds.")
      .def(
          "sketch",
          [](const staircase::TextPiece& p, std::int64_t block, std::size_t most) {
            // The index is checked here as in summarize_text, so a negative block raises
            // ValueError before the library is asked.
            const std::uint64_t index = block_from(block);
            return py::make_tuple(p.prefix_minima(index, most), p.staircase(index, most));
          },
          py::arg("block"), py::arg("most"),
          "sketch(block, most) -> (list[int], list[int]): block `block`'s first `most` prefix\n"
          "minima (descending); the lowest `most` elements of its staircase (ascending), then\n"
          "its highest where it holds more.")
      .def("with_block", &staircase::TextPiece::with_block, py::arg("block"),
           "with_block(block) -> TextPiece: this summary with a block read again in place.")
      .def(
          "to_bytes", [](const staircase::TextPiece& p) { return bytes_of(p.to_bytes()); },
          "The byte form (magic STCT, version 3, little-endian), which TextPiece.from_bytes "
          "reads back on any machine.")
      .def_static("from_bytes", &text_piece_from_bytes, py::arg("data"),
                  "Reads the byte form back; bytes that are not one raise ValueError saying "
                  "what is wrong.")
      .def(
          "__eq__",
          [](const staircase::TextPiece& a, const py::object& b) -> py::object {
            // As for Piece: an unrelated type, a Piece included, compares as unequal without an
            // error.
            if (!py::isinstance<staircase::TextPiece>(b)) {
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            }
            return py::bool_(a == b.cast<const staircase::TextPiece&>());
          },
          py::is_operator())
      .def("__hash__",
           [](const staircase::TextPiece& p) { return py::hash(bytes_of(p.to_bytes())); })
      .def("__repr__", [](const staircase::TextPiece& p) { return repr_of(p); })
      .def("__reduce__", [](const staircase::TextPiece& p) {
        // Uses the same loader as Piece, so the byte form alone has to show which of the two types
        // to rebuild.
        return py::make_tuple(py::module_::import("staircase").attr("_from_bytes"),
                              py::make_tuple(bytes_of(p.to_bytes())));
      });

  m.def(
      "join",
      [](const staircase::TextPiece& left, const staircase::TextPiece& right) {
        // Both arguments are held by the Python call for its whole length, so they outlive the
        // stretch without the GIL.
        const py::gil_scoped_release unlocked;
        return staircase::join(left, right);
      },
      py::arg("left"), py::arg("right"));  // documented with the first
  // The defaults lead to the ordinary summary; passing `limit` or `head` switches to the re-read
  // form. For a Plan's ReRead r, the call is summarize_text(text, r.block, r.limit, r.head).
  m.def("summarize_text", &summarize_text, py::arg("block"), py::arg("index"),
        py::arg("limit") = py::none(), py::arg("head") = false,
        "summarize_text(block, index, limit=None, head=False) -> TextPiece\n\n"
        "The summary of block `index` (0 or more) of a whole input text cut at next_cut():\n"
        "bytes, bytearray, memoryview or mmap, read in place. Block 0 starts the input (its\n"
        "first number is the count). With `limit` or `head`, a re-read a Plan asked for\n"
        "(ReRead): at most `limit` numbers, or the block read as the input's start. A negative\n"
        "index raises ValueError. The GIL is released while reading.");
  // Methods bound above, such as headers() and questions(), already use types registered here.
  // That works because pybind11 looks up the Python type of a result when the method is called,
  // not when it is defined.
  bind_plan(m);
  // For b"12 345 6" and at=4, which lies inside 345, the result is 6. The blocks are then b"12
  // 345" and b" 6", and no number is split between them.
  m.def("next_cut", &next_cut, py::arg("text"), py::arg("at"),
        "next_cut(text, at) -> int\n\n"
        "Where a block of `text` may end and the next begin: the first white-space byte at or\n"
        "after `at`, or len(text).");
}
