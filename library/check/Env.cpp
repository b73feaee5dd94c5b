/*
 * Names are resolved through immutable scope stacks, and two static tables supply the built-in
 * symbols. A stack splits its bindings between a map for depth 1 and a map for the tables above
 * it, and links to the stack it was pushed from. Look-ups try the upper map first, additions and
 * pushes build a new stack with a fresh version, and a pop copies the linked stack back. The
 * built-in rows are turned once into a symbol table from which a first stack can be constructed.
 */
#include "check/Env.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "support/Fatal.hpp"

namespace tarnex {

// ---- Scope stacks ----

ScopeStack::ScopeStack(const SymbolTable& table)
    : depth_(1), outer_(std::make_shared<const ScopeStack>()), version_(newVersion()) {
  table.forEach([&](const std::string& name, const SymbolAttr& attr) {
    outermost_ = outermost_.insertOrAssign(name, Binding{attr, attr.symbolType, 1});
  });
}

// The first number given out is 1, so 0 stays with stacks that have no tables. Relaxed order is
// enough because only the uniqueness of the number matters.
std::uint64_t ScopeStack::newVersion() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

const ScopeStack::Binding* ScopeStack::find(std::string_view name) const {
  const Binding* binding = inner_.find(name);
  // The upper map goes first so that a local hides a global of the same name.
  return binding ? binding : outermost_.find(name);
}

const SymbolAttr* ScopeStack::lookup(std::string_view name) const {
  const Binding* binding = find(name);
  return binding ? &binding->attr : nullptr;
}

ScopeStack::Found ScopeStack::lookupFound(std::string_view name) const {
  const Binding* binding = find(name);
  if (binding == nullptr) return {};
  return {&binding->attr, &binding->result};
}

bool ScopeStack::innermostHolds(std::string_view name) const {
  if (depth_ <= 1) return outermost_.contains(name);
  const Binding* binding = inner_.find(name);
  // The upper map also carries names from enclosing tables, so a hit alone is not enough: with `x`
  // bound at depth 2 and the stack at depth 3, the tags differ and `x` may still be added.
  return binding != nullptr && binding->depth == depth_;
}

std::optional<ScopeStack> ScopeStack::add(std::string name, SymbolAttr attr) const {
  CheckResult result = attr.symbolType;
  return add(std::move(name), std::move(attr), std::move(result));
}

std::optional<ScopeStack> ScopeStack::add(std::string name, SymbolAttr attr, CheckResult result) const {
  // Pushing onto a stack without tables gives depth 1, so the addition lands in the outermost map
  // and a later pop returns to no tables.
  if (depth_ == 0) return ScopeStack().pushed().add(std::move(name), std::move(attr), std::move(result));
  if (innermostHolds(name)) return std::nullopt;
  Binding binding{std::move(attr), std::move(result), depth_};
  if (depth_ == 1) return ScopeStack(outermost_.insertOrAssign(std::move(name), std::move(binding)), inner_, 1, outer_);
  // This may replace an enclosing table's binding of the name. That one survives in the maps of
  // `outer_`, which is passed on unchanged, so a pop makes it visible again.
  return ScopeStack(outermost_, inner_.insertOrAssign(std::move(name), std::move(binding)), depth_, outer_);
}

ScopeStack ScopeStack::pushed() const {
  return ScopeStack(outermost_, inner_, depth_ + 1, std::make_shared<const ScopeStack>(*this));
}

ScopeStack ScopeStack::popped() const {
  if (!outer_) fatal("popped the scope stack's last table");
  // The copy carries the outer stack's own version, so look-ups kept before the push hold again.
  return *outer_;
}

std::vector<SymbolTable> ScopeStack::tables() const {
  std::vector<SymbolTable> tables(depth_);
  if (depth_ == 0) return tables;
  outermost_.forEach([&](const std::string& name, const Binding& binding) {
    tables.back() = tables.back().insertOrAssign(name, binding.attr);
  });
  // A binding hidden by an inner one is only in the outer stacks' maps, so each depth is read from the stack
  // whose innermost table it is.
  const ScopeStack* stack = this;
  while (stack != nullptr && stack->depth_ > 1) {
    // With three tables, the stack at depth 3 fills index 0 and its outer stack at depth 2 fills
    // index 1; index 2, the outermost, was filled above.
    SymbolTable& table = tables[depth_ - stack->depth_];
    stack->inner_.forEach([&](const std::string& name, const Binding& binding) {
      if (binding.depth == stack->depth_) table = table.insertOrAssign(name, binding.attr);
    });
    stack = stack->outer_.get();
  }
  return tables;
}

std::optional<ScopeStack> addSymbol(const ScopeStack& scopes, std::string name, Type type, bool isStatic) {
  return scopes.add(std::move(name), SymbolAttr{std::move(type), isStatic});
}

const SymbolAttr* lookupSymbol(const ScopeStack& scopes, std::string_view name) { return scopes.lookup(name); }

bool isSymbolDefined(const ScopeStack& scopes, std::string_view name) { return scopes.lookup(name) != nullptr; }

// ---- Built-ins ----

namespace {

Type subBytes(BytesType kind) { return Type::SubBytes{kind}; }

Builtin conversion(BytesType kind) { return {showBytesType(kind), {Type::Bytes{}}, subBytes(kind), {}}; }

// `count` times the pair `OP_N` 1, `OP_SPLIT`, then `count` times `OP_SWAP`, `OP_CAT`: the bytes of a string of
// `count` + 1 bytes in reverse order.
std::vector<OpCode> reversedBytes(int count) {
  // Traced for `count` 2 on `abc`: the splits leave `a`, `b`, `c` with `c` on top; the first swap
  // and join gives `a`, `cb`, the second `cba`.
  const OpCode one = OP_N(1);
  std::vector<OpCode> ops;
  for (int i = 0; i < count; ++i) {
    ops.push_back(one);
    ops.push_back(OP_SPLIT);
  }
  for (int i = 0; i < count; ++i) {
    ops.push_back(OP_SWAP);
    ops.push_back(OP_CAT);
  }
  return ops;
}

}  // namespace

const std::vector<Builtin>& builtinFunctions() {
  static const std::vector<Builtin> table = [] {
    const Type i = Type::Int{};
    const Type b = Type::Bytes{};
    const Type sig = subBytes(BytesType::Sig);
    const Type pubKey = subBytes(BytesType::PubKey);
    // `len` needs two opcodes because `OP_SIZE` leaves the string under its length and `OP_NIP`
    // then drops it. The reversal counts are one less than the byte length: 19 for 20 bytes.
    return std::vector<Builtin>{
        {"abs", {i}, i, {OP_ABS}},
        {"min", {i, i}, i, {OP_MIN}},
        {"max", {i, i}, i, {OP_MAX}},
        {"within", {i, i, i}, Type::Bool{}, {OP_WITHIN}},
        {"ripemd160", {b}, subBytes(BytesType::Ripemd160), {OP_RIPEMD160}},
        {"sha1", {b}, subBytes(BytesType::Sha1), {OP_SHA1}},
        {"sha256", {b}, subBytes(BytesType::Sha256), {OP_SHA256}},
        {"hash160", {b}, subBytes(BytesType::Ripemd160), {OP_HASH160}},
        {"hash256", {b}, subBytes(BytesType::Sha256), {OP_HASH256}},
        {"checkSig", {sig, pubKey}, Type::Bool{}, {OP_CHECKSIG}},
        {"checkMultiSig", {arrayType(sig, -1), arrayType(pubKey, -1)}, Type::Bool{}, {OP_CHECKMULTISIG}},
        {"num2bin", {i, i}, b, {OP_NUM2BIN}},
        {"unpack", {b}, i, {OP_BIN2NUM}},
        {"len", {b}, i, {OP_SIZE, OP_NIP}},
        {"reverseBytes20", {b}, b, reversedBytes(19)},
        {"reverseBytes32", {b}, b, reversedBytes(31)},
    };
  }();
  return table;
}

const std::vector<Builtin>& typeConversions() {
  static const std::vector<Builtin> table = {
      {"PrivKey", {Type::Int{}}, Type::PrivKey{}, {}},
      conversion(BytesType::PubKey),
      conversion(BytesType::Ripemd160),
      conversion(BytesType::Sha1),
      conversion(BytesType::Sha256),
      conversion(BytesType::Sig),
      conversion(BytesType::SigHashType),
      conversion(BytesType::OpCodeType),
      conversion(BytesType::SigHashPreimage),
      {"pack", {Type::Int{}}, Type::Bytes{}, {}},
  };
  return table;
}

const SymbolTable& builtinSymbols() {
  static const SymbolTable table = [] {
    SymbolTable built;
    for (const auto* rows : {&builtinFunctions(), &typeConversions()}) {
      for (const Builtin& row : *rows) {
        // A name in both tables would end with its conversion's type, since the conversions are
        // inserted last.
        built = built.insertOrAssign(row.name, SymbolAttr{functionType(row.paramTypes, row.resultType), true});
      }
    }
    return built;
  }();
  return table;
}

const std::vector<std::string>& conversionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> built;
    for (const Builtin& row : typeConversions()) built.push_back(row.name);
    return built;
  }();
  return names;
}

bool isConversionName(std::string_view name) {
  const auto& names = conversionNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace tarnex
