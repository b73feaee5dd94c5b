#pragma once
// The checker's symbols: a symbol-table entry (`SymbolAttr`), one scope (`SymbolTable`), the stack of scopes
// (`ScopeStack`, innermost first) and the built-in tables: the 16 built-in functions, each with its signature and the
// opcodes that a call becomes in the script, and the 10 type conversions.
//
// All of them are immutable values. A `ScopeStack` keeps, besides the tables' nesting, two persistent maps: the
// outermost table, and every visible name of the tables above it (the innermost binding of each) tagged with the
// depth of the table that holds it. A look-up is at most two O(log m) searches whatever the nesting, an addition
// one O(log m) path copy into the map that holds the innermost table (so the locals of a body do not pay for the
// size of the global table), and opening or closing a table O(1): closing returns the stack as it was when the
// table was opened.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/Errors.hpp"
#include "common/OpCode.hpp"
#include "support/PersistentMap.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

// A symbol: its type and its static flag (true for every built-in, a function's `funcStatic` for a function,
// false for every other symbol).
struct SymbolAttr {
  Type symbolType;
  bool symbolStatic;
};

// One scope: names (exact, case-sensitive texts, ordered by character codes) to their symbols.
using SymbolTable = PersistentMap<std::string, SymbolAttr>;

// A stack of symbol tables, innermost first.
class ScopeStack {
 public:
  // The stack without tables.
  ScopeStack() = default;
  // The stack whose one table is `table`.
  explicit ScopeStack(const SymbolTable& table);
  // Copied only, never moved: a moved-from stack would keep its version without its tables.
  ScopeStack(const ScopeStack&) = default;
  ScopeStack& operator=(const ScopeStack&) = default;

  // A number that this stack shares with its copies and with no stack of other tables (a stack without tables has
  // 0), so that a look-up made in one stack holds for every stack of its version.
  std::uint64_t version() const { return version_; }

  // A symbol and its shared check result; both null when there is none.
  struct Found {
    const SymbolAttr* attr = nullptr;
    const CheckResult* result = nullptr;
  };
  // The symbol of `name` in the innermost table that holds it, with its result.
  Found lookupFound(std::string_view name) const;

  // The number of tables.
  std::size_t depth() const { return depth_; }

  // The symbol of `name` in the innermost table that holds it, or null.
  const SymbolAttr* lookup(std::string_view name) const;

  // Whether the innermost table holds `name`.
  bool innermostHolds(std::string_view name) const;

  // The stack with `name` added to the innermost table (an empty stack counts as one empty table); nothing when
  // that table already holds the name.
  std::optional<ScopeStack> add(std::string name, SymbolAttr attr) const;
  // The same with the symbol's type as a check result already made (`attr.symbolType`), which the symbol's uses
  // then share.
  std::optional<ScopeStack> add(std::string name, SymbolAttr attr, CheckResult result) const;

  // The stack with an empty table in front.
  ScopeStack pushed() const;

  // The stack without its innermost table; requires a table.
  ScopeStack popped() const;

  // The tables, innermost first, rebuilt from the visible names (for tests and debugging; O(m log m)).
  std::vector<SymbolTable> tables() const;

 private:
  struct Binding {
    Binding(SymbolAttr symbol, CheckResult type, std::uint32_t at)
        : attr(std::move(symbol)), result(std::move(type)), depth(at) {}
    SymbolAttr attr;
    CheckResult result;   // `attr.symbolType`, made once for every use of the symbol
    std::uint32_t depth;  // of the table that holds it, the outermost being 1
  };
  // The binding of `name` in the innermost table that holds it, or null.
  const Binding* find(std::string_view name) const;

  // The order of the stack's own maps, never shown: shorter names first, then byte by byte; most names
  // compared in a look-up differ in length, which decides without reading them, and the rest are short.
  struct NameOrder {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const {
      if (left.size() != right.size()) return left.size() < right.size();
      for (std::size_t at = 0; at < left.size(); ++at) {
        if (left[at] != right[at]) return left[at] < right[at];
      }
      return false;
    }
  };
  using Visible = PersistentMap<std::string, Binding, NameOrder>;

  ScopeStack(Visible outermost, Visible inner, std::uint32_t depth, std::shared_ptr<const ScopeStack> outer)
      : outermost_(std::move(outermost)),
        inner_(std::move(inner)),
        depth_(depth),
        outer_(std::move(outer)),
        version_(newVersion()) {}

  // A version no stack has had yet.
  static std::uint64_t newVersion();

  Visible outermost_;  // the outermost table (depth 1)
  Visible inner_;      // the names of the tables above it, the innermost binding of each
  std::uint32_t depth_ = 0;
  std::shared_ptr<const ScopeStack> outer_;  // the stack before the innermost table was pushed
  std::uint64_t version_ = 0;
};

// The stack with `name` added to its innermost table, or nothing when that table already holds it (the caller
// reports the name conflict and keeps its stack).
std::optional<ScopeStack> addSymbol(const ScopeStack& scopes, std::string name, Type type, bool isStatic);

// The symbol of `name` in the innermost table that holds it, or null.
const SymbolAttr* lookupSymbol(const ScopeStack& scopes, std::string_view name);

bool isSymbolDefined(const ScopeStack& scopes, std::string_view name);

// One row of the built-in tables: the name and the signature that the checker reads and, for a built-in function,
// the opcodes that a call becomes, which the script expansion reads (`builtinOpcodes`, Script.hpp). A type
// conversion has none: it only gives its argument another type.
struct Builtin {
  std::string name;
  std::vector<Type> paramTypes;
  Type resultType;
  std::vector<OpCode> opcodes;
};

// The 16 built-in functions, in table order.
const std::vector<Builtin>& builtinFunctions();

// The 10 type conversions, in table order.
const std::vector<Builtin>& typeConversions();

// The 26 built-ins with their function types, every one static.
const SymbolTable& builtinSymbols();

// The names of the type conversions in table order: "PrivKey", "PubKey", ..., "pack".
const std::vector<std::string>& conversionNames();

// Whether `name` is one of `conversionNames`.
bool isConversionName(std::string_view name);

}  // namespace tarnex
