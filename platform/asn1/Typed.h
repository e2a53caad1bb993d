#pragma once
// Typed views over the value tree (Value.h): the building blocks of the generated views in
// platform/asn1/generated/RrcViews.h and S1apViews.h.
//
// A view is a pointer to one Value node; it owns nothing and is valid while that node is.
// Generated classes give each SEQUENCE component an accessor of its own type (making the
// component present, like Value::operator[]), has_x()/clear_x() for optional ones and
// set_x(v) for scalar ones; each CHOICE alternative is_x() and set_x() (selecting it; x() is
// the same, for reading after is_x()). So a misspelt component name or a value of the wrong
// kind is a compile error:
//
//   asn1::DL_CCCH_Message msg;
//   auto setup = asn1::rrc::DL_CCCH_Message(msg).message().set_c1().set_rrcConnectionSetup();
//   setup.set_rrc_TransactionIdentifier(1);
//
// Values outside a constraint are refused when set (the mistake is recorded in the tree and
// stays there, and the encoder refuses the value with that text, as for any building mistake;
// sizes below a lower bound can only be told by the encoder); values of an
// extensible constraint outside its root are accepted (the encoder sends them as extensions).
// Reading through a view of a component not yet present makes it present: read a decoded
// message through the read-only views below (namespace `read`, RrcReadViews.h) instead.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asn1/Value.h"

namespace asn1 {
namespace typed {

// Base of every view: the node it stands for.
class View {
 public:
  explicit View(Value& v) : v_(&v) {}
  Value& node() const { return *v_; }

 protected:
  // Records `why` as the mistake of this node unless one is recorded; returns false.
  bool refuse(const std::string& why) const {
    if (v_->mistake.empty()) v_->mistake = why;
    return false;
  }
  // True when n is within [lb, ub] (or the constraint is extensible); else records a mistake.
  bool checkRange(std::int64_t n, std::int64_t lb, std::int64_t ub, bool ext, const char* what) const {
    if (ext || (n >= lb && n <= ub)) return true;
    return refuse(std::string(what) + " " + std::to_string(n) + " outside " + std::to_string(lb) + ".." +
                  std::to_string(ub) + " in '" + v_->typeName() + "'");
  }

 private:
  Value* v_;
};

// INTEGER (Lb..Ub); Ext: the constraint has an extension marker.
template <std::int64_t Lb, std::int64_t Ub, bool Ext>
class Int : public View {
 public:
  static constexpr std::int64_t kMin = Lb;
  static constexpr std::int64_t kMax = Ub;
  using View::View;
  std::int64_t get() const { return node().asInt(); }
  // Sets the value; false (and a recorded mistake) when it is outside the range.
  bool set(std::int64_t v) const {
    node().setInt(v);
    return checkRange(v, Lb, Ub, Ext, "value");
  }
};

// ENUMERATED: E lists the items in PER order (root items, then extension items).
template <typename E>
class Enum : public View {
 public:
  using View::View;
  // The item; an extension item unknown to this build gives a value past E's last item.
  E get() const { return static_cast<E>(node().enumIndex()); }
  void set(E item) const { node().setEnumIndex(static_cast<std::uint32_t>(item)); }
};

class Bool : public View {
 public:
  using View::View;
  bool get() const { return node().asBool(); }
  void set(bool v) const { node().setBool(v); }
};

class Null : public View {
 public:
  using View::View;
};

// BIT STRING (SIZE (Lb..Ub)).
template <std::int64_t Lb, std::int64_t Ub, bool Ext>
class Bits : public View {
 public:
  using View::View;
  std::uint32_t size() const { return node().bitLength(); }
  // The first (up to 64) bits as a number, first bit most significant.
  std::uint64_t get() const { return node().bitsAsUint(); }
  // Sets the low `nbits` bits of `v`; false (and a recorded mistake) when the size is refused.
  bool set(std::uint64_t v, std::uint32_t nbits) const {
    node().setBits(v, nbits);
    return checkRange(nbits, Lb, Ub, Ext, "bit string size");
  }
  // Fixed-size strings: sets all Lb bits from `v`.
  bool set(std::uint64_t v) const { return set(v, static_cast<std::uint32_t>(Lb)); }
  bool setFromBytes(const std::uint8_t* data, std::uint32_t nbits) const {
    node().setBitsFromBytes(data, nbits);
    return checkRange(nbits, Lb, Ub, Ext, "bit string size");
  }
};

// OCTET STRING (SIZE (Lb..Ub)).
template <std::int64_t Lb, std::int64_t Ub, bool Ext>
class Octets : public View {
 public:
  using View::View;
  const ByteSeq& get() const { return node().bytes(); }
  bool set(const std::vector<std::uint8_t>& bytes) const {
    node().setBytes(bytes);
    return checkRange(static_cast<std::int64_t>(bytes.size()), Lb, Ub, Ext, "octet string size");
  }
};

// OCTET STRING (CONTAINING Inner): built from a typed contained value or from bytes.
template <typename Inner>
class Containing : public View {
 public:
  using View::View;
  // The contained value (created empty when there is none; see Value::contained()).
  Inner contained() const { return Inner(node().contained()); }
  // The bytes: already-encoded contents given by set(), or those decoded.
  const ByteSeq& get() const { return node().bytes(); }
  void set(const std::vector<std::uint8_t>& bytes) const { node().setBytes(bytes); }
};

// Restricted character string (SIZE (Lb..Ub)).
template <std::int64_t Lb, std::int64_t Ub, bool Ext>
class Text : public View {
 public:
  using View::View;
  std::string get() const { return node().text(); }
  bool set(std::string_view text) const {
    node().setText(text);
    return checkRange(static_cast<std::int64_t>(text.size()), Lb, Ub, Ext, "string size");
  }
};

// Open type: reached through the value tree only.
class Open : public View {
 public:
  using View::View;
};

// SEQUENCE (SIZE (Lb..Ub)) OF Elem.
template <typename Elem, std::int64_t Lb, std::int64_t Ub, bool Ext>
class ListOf : public View {
 public:
  static constexpr std::int64_t kMaxSize = Ub;
  using View::View;
  std::size_t size() const { return node().size(); }
  // Appends an item; past Ub the mistake is recorded (the item is still appended, so the
  // caller's chain stays valid) and the encoder refuses the list.
  Elem add() const {
    if (!Ext && static_cast<std::int64_t>(node().size()) >= Ub) {
      refuse("more than " + std::to_string(Ub) + " items in '" + node().typeName() + "'");
    }
    return Elem(node().append());
  }
  // Item i (< size()).
  Elem at(std::size_t i) const { return Elem(node().at(i)); }
};

// ---- read-only views ----------------------------------------------------------------------
// The generated classes of namespace `read` (RrcReadViews.h) read a value tree without ever
// changing it: a view stands for one node or for none (an absent component, an alternative
// not chosen, anything below either), so a chain of accessors is always safe and reading
// creates nothing. present() tells the two apart; the scalar reads of an absent view give 0,
// false, the first item or an empty string.

// Base of every read-only view: the node it stands for, or none.
class ReadView {
 public:
  ReadView() = default;
  explicit ReadView(const Value* v) : v_(v) {}
  explicit ReadView(const Value& v) : v_(&v) {}
  bool present() const { return v_ != nullptr; }
  // The node, or null when absent.
  const Value* node() const { return v_; }

 protected:
  // The present component `name` of this SEQUENCE, or null.
  const Value* component(const char* name) const { return v_ != nullptr ? v_->find(name) : nullptr; }
  // This CHOICE's alternative number `number` (from 1) when it is the one chosen, or null.
  const Value* alternative(int number) const {
    return v_ != nullptr && v_->choice() == number ? v_->chosen() : nullptr;
  }
  bool chose(int number) const { return v_ != nullptr && v_->choice() == number; }

 private:
  const Value* v_ = nullptr;
};

class ReadInt : public ReadView {
 public:
  using ReadView::ReadView;
  std::int64_t get() const { return present() ? node()->asInt() : 0; }
};

template <typename E>
class ReadEnum : public ReadView {
 public:
  using ReadView::ReadView;
  // The item; an extension item unknown to this build gives a value past E's last item.
  E get() const { return static_cast<E>(present() ? node()->enumIndex() : 0); }
  // The PER index (as get()), or `absent` when the view is absent.
  std::uint32_t index(std::uint32_t absent) const { return present() ? node()->enumIndex() : absent; }
};

class ReadBool : public ReadView {
 public:
  using ReadView::ReadView;
  bool get() const { return present() && node()->asBool(); }
};

class ReadNull : public ReadView {
 public:
  using ReadView::ReadView;
};

class ReadBits : public ReadView {
 public:
  using ReadView::ReadView;
  std::uint32_t size() const { return present() ? node()->bitLength() : 0; }
  // The first (up to 64) bits as a number, first bit most significant.
  std::uint64_t get() const { return present() ? node()->bitsAsUint() : 0; }
};

// OCTET STRING, and a character string's bytes.
class ReadOctets : public ReadView {
 public:
  using ReadView::ReadView;
  // The bytes (none when absent).
  const std::uint8_t* data() const { return present() ? node()->bytes().data() : nullptr; }
  std::size_t size() const { return present() ? node()->bytes().size() : 0; }
};

class ReadText : public ReadView {
 public:
  using ReadView::ReadView;
  std::string get() const { return present() ? node()->text() : std::string(); }
};

// OCTET STRING (CONTAINING Inner): the bytes, and the contained value when it was decoded.
template <typename Inner>
class ReadContaining : public ReadOctets {
 public:
  using ReadOctets::ReadOctets;
  Inner contained() const { return Inner(present() ? node()->containedValue() : nullptr); }
};

class ReadOpen : public ReadView {
 public:
  using ReadView::ReadView;
};

// SEQUENCE OF Elem.
template <typename Elem>
class ReadListOf : public ReadView {
 public:
  using ReadView::ReadView;
  std::size_t size() const { return present() ? node()->size() : 0; }
  // Item i; past the list's end (an absent list included) an absent item, as every other
  // read of what the message does not hold.
  Elem at(std::size_t i) const { return i < size() ? Elem(&node()->at(i)) : Elem(static_cast<const Value*>(nullptr)); }
};

}  // namespace typed
}  // namespace asn1
