#include "platform/asn1/Samples.h"

#include <algorithm>
#include <string_view>

namespace asn1 {

namespace {

void fillMinimal(Value& v, int depth, const Overrides& overrides) {
  const TypeDesc& d = v.desc();
  const std::int64_t lb = (d.flags & kHasLb) ? d.lb : 0;
  switch (d.kind) {
    case Kind::Integer: v.setInt(lb); return;
    case Kind::Enumerated: v.setEnumIndex(0); return;
    case Kind::Boolean: v.setBool(false); return;
    case Kind::Null: return;
    case Kind::BitString: v.setBits(std::uint64_t{0}, static_cast<std::uint32_t>(lb)); return;
    case Kind::OctetString:
      if (d.inner != kNoType && depth < 40) {
        fillMinimal(v.contained(), depth + 1, overrides);
      } else {
        v.setBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(std::max<std::int64_t>(lb, 1)), 0));
      }
      return;
    case Kind::CharString: v.setText(std::string(static_cast<std::size_t>(std::max<std::int64_t>(lb, 1)), 'A')); return;
    case Kind::ObjectId: v.setBytes(std::vector<std::uint8_t>{0x2A}); return;
    case Kind::Sequence:
      for (std::uint32_t i = 0; i < d.root; ++i) {
        const Field& f = v.mod->field(d, i);
        if (f.flags & kOptional) continue;
        auto o = overrides.find(f.name);
        if (o != overrides.end()) {
          o->second(v[f.name]);
        } else {
          fillMinimal(v[f.name], depth + 1, overrides);
        }
      }
      return;
    case Kind::Choice: {
      const char* name = v.mod->field(d, 0).name;
      auto o = overrides.find(name);
      if (o != overrides.end()) {
        o->second(v[name]);
      } else {
        fillMinimal(v[name], depth + 1, overrides);
      }
      return;
    }
    case Kind::SequenceOf:
      for (std::int64_t i = 0; i < std::max<std::int64_t>(lb, 1); ++i) fillMinimal(v.append(), depth + 1, overrides);
      return;
    case Kind::OpenType: v.setBytes(std::vector<std::uint8_t>{0}); return;
  }
}

}  // namespace

namespace {

class RandomFiller {
 public:
  RandomFiller(std::mt19937& rng, bool rich, bool current, const Overrides& overrides)
      : rng_(rng), rich_(rich), current_(current), overrides_(overrides) {}

  void fill(Value& v, int depth) {
    const TypeDesc& d = v.desc();
    const bool hasLb = d.flags & kHasLb, hasUb = d.flags & kHasUb;
    switch (d.kind) {
      case Kind::Integer: {
        std::int64_t lo = hasLb ? d.lb : -1000, hi = hasUb ? d.ub : (hasLb ? d.lb + 100000 : 1000);
        std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        std::uint64_t r = (static_cast<std::uint64_t>(rng_()) << 32) | rng_();
        std::uint64_t off = span == ~std::uint64_t{0} ? r : r % (span + 1);
        if (coin(4)) off = coin(2) ? 0 : span;  // range ends
        v.setInt(static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + off));
        return;
      }
      case Kind::Enumerated: {
        std::uint32_t i = pick(d.root);
        if (avoided(v.mod->field(d, i).name)) i = 0;
        v.setEnumIndex(i);
        return;
      }
      case Kind::Boolean: v.setBool(coin(2)); return;
      case Kind::Null: return;
      case Kind::BitString: {
        std::uint32_t n = static_cast<std::uint32_t>(size(d, 80));
        std::vector<std::uint8_t> b((n + 7) / 8);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
        v.setBitsFromBytes(b.data(), n);
        return;
      }
      case Kind::OctetString:
        if (d.inner != kNoType) {
          fill(v.contained(), depth + 1);
        } else {
          std::vector<std::uint8_t> b(size(d, 20));
          for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
          v.setBytes(b);
        }
        return;
      case Kind::CharString: {
        std::string t(size(d, 12), 'A');
        for (auto& c : t) c = "AZaz09 ()+,-./:=?"[rng_() % 17];
        v.setText(t);
        return;
      }
      case Kind::ObjectId: v.setBytes(std::vector<std::uint8_t>{0x2A, 0x03}); return;
      case Kind::Sequence: sequence(v, d, depth); return;
      case Kind::Choice: {
        std::uint32_t i = pick(d.total);
        if (depth > 12 || avoided(v.mod->field(d, i).name)) i = 0;
        fill(v[v.mod->field(d, i).name], depth + 1);
        return;
      }
      case Kind::SequenceOf: {
        std::size_t n = size(d, depth > 8 ? 1 : 3);
        for (std::size_t i = 0; i < n; ++i) fill(v.append(), depth + 1);
        return;
      }
      case Kind::OpenType: {
        std::vector<std::uint8_t> b(1 + rng_() % 6);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
        v.setBytes(b);
        return;
      }
    }
  }

 private:
  bool coin(unsigned n) { return rng_() % n == 0; }
  std::uint32_t pick(std::uint32_t n) { return n ? static_cast<std::uint32_t>(rng_() % n) : 0; }

  // A size within the type's bounds, at most `spread` above the lower bound.
  std::size_t size(const TypeDesc& d, std::size_t spread) {
    std::int64_t lo = (d.flags & kHasLb) ? d.lb : 0;
    std::int64_t hi = (d.flags & kHasUb) ? d.ub : lo + static_cast<std::int64_t>(spread);
    hi = std::min<std::int64_t>(hi, lo + static_cast<std::int64_t>(spread));
    return static_cast<std::size_t>(lo + static_cast<std::int64_t>(rng_() % static_cast<std::uint64_t>(hi - lo + 1)));
  }

  void sequence(Value& v, const TypeDesc& d, int depth) {
    // rich values have most optional parts present, down to some depth
    auto present = [&] { return rich_ && depth <= 14 ? !coin(5) : coin(depth > 10 ? 8 : 2); };
    for (std::uint32_t i = 0; i < d.total; ++i) {
      const Field& f = v.mod->field(d, i);
      const bool addition = i >= d.root;
      if ((addition || (f.flags & kOptional)) && !present()) continue;
      if (current_ && (f.flags & kOptional) &&
          (emptySequence(v.mod->type(f.type)) || opaque(v.mod->type(f.type)))) {
        continue;
      }
      auto o = overrides_.find(f.name);
      if (o != overrides_.end()) {
        o->second(v[f.name]);
        continue;
      }
      if (f.flags & kGroup) {
        const TypeDesc& g = v.mod->type(f.type);
        bool any = false;
        for (std::uint32_t j = 0; j < g.total; ++j) {
          const Field& m = v.mod->field(g, j);
          if ((m.flags & kOptional) && !coin(2)) continue;
          fill(v[m.name], depth + 1);
          any = true;
        }
        if (!any && g.total > 0) fill(v[v.mod->field(g, 0).name], depth + 1);
        continue;
      }
      Value& c = v[f.name];
      fill(c, depth + 1);
      openTypeKey(v, c);
    }
  }

  // A table-constrained open type gets a random row of its table and the row's key.
  void openTypeKey(Value& parent, Value& c) {
    const TypeDesc& d = c.desc();
    if (d.kind != Kind::OpenType || d.aux == nullptr || d.total == 0) return;
    const OpenEntry& e = c.mod->entries[d.first + pick(d.total)];
    parent[d.aux].setInt(e.key);
    c.data.clear();
    c.kids.clear();
    c.kids.emplace_back(*c.mod, e.type);
    fill(c.kids[0], 6);
  }

  // "nonCriticalExtension SEQUENCE {}": a placeholder that later editions fill.
  static bool emptySequence(const TypeDesc& t) {
    return t.kind == Kind::Sequence && t.total == 0 && !(t.flags & kExtensible);
  }

  // Alternatives and items never chosen.
  bool avoided(std::string_view name) const {
    return name.rfind("spare", 0) == 0 || (current_ && name.find("Future") != std::string_view::npos);
  }

  // An octet string that holds another protocol's bytes (no CONTAINING type here).
  static bool opaque(const TypeDesc& t) {
    return t.kind == Kind::OctetString && t.inner == kNoType;
  }

  std::mt19937& rng_;
  bool rich_;
  bool current_;
  const Overrides& overrides_;
};

}  // namespace

Value randomValue(const Module& module, std::uint32_t type, std::mt19937& rng, bool current,
                        const Overrides& overrides) {
  Value v(module, type);
  const bool rich = rng() % 3 == 0;
  RandomFiller(rng, rich, current, overrides).fill(v, 0);
  return v;
}

Value minimalValue(const Module& module, std::uint32_t type, const Overrides& overrides) {
  Value v(module, type);
  fillMinimal(v, 0, overrides);
  return v;
}

}  // namespace asn1
