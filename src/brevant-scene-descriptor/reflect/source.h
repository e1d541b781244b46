#pragma once
// The pull interface every encoding of a scene document implements. The
// reading engine asks for one value at a time in the shape the record tables
// expect; the source tokenises its encoding, refuses what it cannot give with
// that encoding's own texts and adds its position information to every error.
//
// A read ends at the first error: sources throw ReadFailure, which the entry
// points turn into a ReadError result. Nothing of a failed read survives.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace brevant_scene_descriptor::reflect {

// Thrown inside a read; never escapes an entry point.
struct ReadFailure {
  std::string message;
  // Text encodings give the 1-based line and the column of the fault (0 when
  // the fault lies before the first byte); binary encodings give none.
  bool has_position = false;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

enum class Kind : std::uint8_t { Null, Bool, Number, Str, Bytes, Seq, Map, Other, End };

enum class Accept : std::uint8_t { Seq = 1, Map = 2, SeqOrMap = 3 };
enum class Shape : std::uint8_t { Seq, Map };

// A map key or an enumeration's variant identifier: a name (string or byte
// string) or, in the binary form, a position.
struct Ident {
  bool is_index = false;
  std::uint64_t index = 0;
  std::string_view name;
};

struct EnumHead {
  bool map_form = false;  // one-entry map: the payload follows
  Ident id;
};

class Source {
 public:
  virtual ~Source() = default;

  // Fails the read with `message`, adding the encoding's position.
  [[noreturn]] virtual void fail(std::string message) = 0;
  // Fails the read with `message` placed at the next significant byte (a
  // repeated key is reported where its colon stands, before the value).
  [[noreturn]] virtual void fail_at_next(std::string message) {
    fail(std::move(message));
    std::unreachable();
  }
  // The kind of the next value, without consuming it.
  virtual Kind peek() = 0;
  // Describes the next value and fails with "invalid type: ..., expected <expected>".
  [[noreturn]] virtual void invalid_type(std::string_view expected) = 0;

  virtual bool read_bool() = 0;
  virtual std::uint64_t read_uint(std::string_view type, std::uint64_t max) = 0;
  virtual std::int64_t read_int(std::string_view type, std::int64_t min, std::int64_t max) = 0;
  // Any number; integers are converted straight to the target width.
  virtual double read_number(std::string_view type, bool single) = 0;
  virtual void read_string(std::string& out, std::string_view expected) = 0;
  // A packed buffer (binary form): a byte string, or a string whose bytes are
  // not UTF-8, in which case `utf8_detail` receives the UTF-8 fault (the
  // caller reports it if the bytes do not decode). The view borrows the input.
  virtual std::string_view read_packed(std::string_view expected, std::string& utf8_detail) = 0;
  // Optional values: consumes a null and returns true, else leaves the value.
  virtual bool read_null() = 0;
  // The payload of a unit variant in the map form.
  virtual void read_unit() = 0;

  // Opens a sequence or map (spending the nesting budget).
  virtual Shape begin(Accept accept, std::string_view expected) = 0;
  // Sequences: true when another element follows; false closes the sequence.
  virtual bool next_element() = 0;
  // Reads an array of exactly `n` plain numbers into `out` when the next
  // value is simply that (no error possible); otherwise consumes nothing and
  // returns false, and the caller reads the value the general way.
  virtual bool try_read_f32s(float* out, std::size_t n) { return false; }
  // Right after begin(): the element or entry count the encoding announced
  // (0 when it announces none). Only a hint for reserving storage.
  virtual std::size_t size_hint() const { return 0; }
  // Closes a sequence after `n` elements were taken; more elements are refused.
  virtual void end_seq(std::size_t n) = 0;
  // Maps: the next key, or false (map closed). `as_string` reads the key as a
  // string value (asset catalogues) instead of a field identifier.
  virtual bool next_key(Ident& key, bool as_string) = 0;
  // Between a key (or an enumeration's variant name in the map form) and its value.
  virtual void begin_value() = 0;
  virtual void skip_value() = 0;

  virtual EnumHead begin_enum(std::string_view expected) = 0;
  virtual void end_enum() = 0;

  // Closes a tuple variant's sequence after its `n` values. An array that
  // holds more fails: the binary form counts the whole sequence ("invalid
  // length M, expected <expected>"); text forms override this to stop at the
  // first extra value.
  virtual void end_tuple(std::size_t n, std::string_view expected);
};

// ---- Text helpers shared by the encodings ----------------------------------

// "floating point `1.5`": shortest digits, never an exponent, at least one decimal.
std::string describe_float(double v);
std::string describe_string(std::string_view s);  // string "..." with escapes
std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_value_text(std::string_view found, std::string_view expected);
std::string invalid_length_text(std::size_t n, std::string_view expected);

// UTF-8 check; on failure returns false and sets the detail text
// ("invalid utf-8 sequence of 1 bytes from index 0" / "incomplete utf-8 byte
// sequence from index 3").
bool check_utf8(std::string_view s, std::string* detail);

// Converts to the nearest 32-bit float; magnitudes beyond its range become
// infinity of the same sign.
float narrow_to_f32(double v);

}  // namespace brevant_scene_descriptor::reflect
