#include "platform/asn1/Plan.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace asn1 {
namespace {

constexpr std::int64_t k64K = 65536;
constexpr unsigned kMaxField = 56;  // widest field read or written in one go

unsigned widthOf(std::uint64_t range) {
  std::uint64_t v = range - 1;
  return v == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(v));
}

// A constrained whole number of `range` values at `lb`, behind an extension bit when `ext`.
bool leaf(Plan& p, std::int64_t lb, std::uint64_t range, bool ext) {
  if (range == 0) return false;  // the whole 64-bit range
  unsigned bits = widthOf(range) + (ext ? 1 : 0);
  if (bits > kMaxField) return false;
  p.op = PlanOp::Leaf;
  p.bits = static_cast<std::uint8_t>(bits);
  p.aligned = range <= 255;
  p.lb = lb;
  p.range = range;
  return true;
}

Plan planOf(const Module& m, const TypeDesc& d, std::vector<PlanField>& fields) {
  Plan p;
  const bool ext = (d.flags & kExtensible) != 0;
  switch (d.kind) {
    case Kind::Integer:
      if ((d.flags & kHasLb) && (d.flags & kHasUb) && d.ub >= d.lb) {
        leaf(p, d.lb, static_cast<std::uint64_t>(d.ub) - static_cast<std::uint64_t>(d.lb) + 1, ext);
      }
      break;
    case Kind::Enumerated:
      if (d.root > 0) leaf(p, 0, d.root, ext);
      break;
    case Kind::Boolean: leaf(p, 0, 2, false); break;
    case Kind::Null: leaf(p, 0, 1, false); break;
    case Kind::Sequence: {
      unsigned optional = 0;
      for (std::uint32_t i = 0; i < d.root; ++i) optional += (m.field(d, i).flags & kOptional) ? 1 : 0;
      if (optional > kMaxField - 1) break;
      p.op = PlanOp::Sequence;
      p.bits = static_cast<std::uint8_t>(optional + (ext ? 1 : 0));
      p.aligned = true;  // the preamble is never aligned
      p.optional = static_cast<std::uint8_t>(optional);
      p.root = d.root;
      p.mandatory = static_cast<std::uint16_t>(d.root - optional);
      p.fields = static_cast<std::uint32_t>(fields.size());
      std::uint16_t next = 0;
      for (std::uint32_t i = 0; i < d.root; ++i) {
        const Field& f = m.field(d, i);
        fields.push_back({f.type, (f.flags & kOptional) ? next++ : kMandatory, PlanOp::Generic, f.name});
      }
      break;
    }
    case Kind::Choice:
      if (d.root == 0 || widthOf(d.root) + (ext ? 1 : 0) > kMaxField) break;
      p.op = PlanOp::Choice;
      p.bits = static_cast<std::uint8_t>(widthOf(d.root) + (ext ? 1 : 0));
      p.aligned = d.root <= 255;
      p.root = d.root;
      p.range = d.root;
      p.fields = static_cast<std::uint32_t>(fields.size());
      for (std::uint32_t i = 0; i < d.root; ++i) {
        const Field& f = m.field(d, i);
        fields.push_back({f.type, kMandatory, PlanOp::Generic, f.name});
      }
      break;
    case Kind::SequenceOf: {
      if (!(d.flags & kHasUb) || d.ub >= k64K) break;
      std::int64_t lb = (d.flags & kHasLb) ? d.lb : 0;
      if (lb < 0 || d.ub < lb) break;
      if (!leaf(p, lb, static_cast<std::uint64_t>(d.ub - lb) + 1, ext)) break;
      p.op = PlanOp::List;
      p.inner = d.inner;
      break;
    }
    case Kind::OpenType: p.op = PlanOp::Open; break;
    default: break;
  }
  return p;
}

std::unique_ptr<Plans> makePlans(const Module& m) {
  auto plans = std::make_unique<Plans>();
  plans->module = &m;
  plans->types.reserve(m.typeCount);
  for (std::size_t t = 0; t < m.typeCount; ++t) plans->types.push_back(planOf(m, m.types[t], plans->fields));
  for (PlanField& f : plans->fields) {
    if (f.type < m.typeCount) f.op = plans->types[f.type].op;
  }
  for (Plan& p : plans->types) {
    if (p.op != PlanOp::Sequence) continue;
    const PlanField* first = plans->fields.data() + p.fields;
    p.flat = std::all_of(first, first + p.root, [](const PlanField& f) { return f.op == PlanOp::Leaf; });
  }
  return plans;
}

}  // namespace

const Plans& plansOf(const Module& module) {
  if (&module == &kRrcModule) {
    static const std::unique_ptr<Plans> rrc = makePlans(kRrcModule);
    return *rrc;
  }
  if (&module == &kS1apModule) {
    static const std::unique_ptr<Plans> s1ap = makePlans(kS1apModule);
    return *s1ap;
  }
  static std::mutex lock;
  static std::map<const Module*, std::unique_ptr<Plans>> others;
  std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<Plans>& p = others[&module];
  if (!p) p = makePlans(module);
  return *p;
}

}  // namespace asn1
