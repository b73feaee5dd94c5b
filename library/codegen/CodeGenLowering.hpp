#pragma once
// The lowering's inside, shared by the CodeGen*.cpp sources: one `Lowering` per pass holds the
// generator state and the items emitted so far. Each operation is one step of the pass: it appends
// its items and replaces the state with the next one, as an action from a state to (state, items)
// would. Every item is taken with the tracked stack before the change that its own operation
// makes; while tracking is suspended, the pass emits nothing and only counts.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/CodeGen.hpp"
#include "codegen/TrackedStack.hpp"
#include "support/BraceInit.hpp"
#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {

using Checked = CheckedAnnotation;
using CExpr = Expr<Checked>;
using CStmt = Statement<Checked>;
using CFunction = Function<Checked>;
using CContract = Contract<Checked>;
using CAsm = Asm<Checked>;

// The entry name of the selector between several public functions.
inline constexpr std::string_view caseEntry = "$case";

inline constexpr std::string_view subscriptErrorMessage =
    "Array subscript operation is only applicable to an array literal or variable";
inline constexpr std::string_view loopErrorMessage =
    "something is terribly wrong: loop statement only takes constant, impossible to reach here";

// The check result's type of a node, or null for an error.
inline const Type* checkedType(const Checked& annotation) { return annotation.result.type(); }

// name + "[" + index + "]".
std::string elementName(std::string_view name, std::int64_t index);

// The size of the array type `array` as `arraySize` gives it.
std::int64_t arrayTypeSize(const Type::Array& array);

// The own size of an `Array` type as a machine integer (-1 for none written), or nothing for any
// other type; a size beyond `maxLoweringSteps` stops the program.
inline std::optional<std::int64_t> arraySize(const Type& type) {
  const auto* array = type.getIf<Type::Array>();
  if (array == nullptr) return std::nullopt;
  return arrayTypeSize(*array);
}

// The number of entries of an array of arrays: the product of the sizes of all its levels, one
// entry per innermost element; a count beyond `maxLoweringSteps` stops the program.
std::int64_t nestedEntryCount(const Type::Array& array);

// The number of entries that a value of `type` occupies: 1 for a type that is not an array, an
// array's own size (-1 for none written) when its elements are not arrays, and `nestedEntryCount`
// for an array of arrays.
inline std::int64_t entryCountOf(const Type& type) {
  const auto* array = type.getIf<Type::Array>();
  if (array == nullptr) return 1;
  if (!array->elementType->is<Type::Array>()) return arrayTypeSize(*array);
  return nestedEntryCount(*array);
}

// The number of entries that the value of `expr` occupies, as `entryCountOf` its type.
std::int64_t entryCount(const CExpr& expr);

// Whether `type` is an array whose elements are arrays.
inline bool isNestedArray(const Type& type) {
  const auto* array = type.getIf<Type::Array>();
  return array != nullptr && array->elementType->is<Type::Array>();
}

// The innermost element type of `type`: the type itself when it is not an array.
const Type& leafType(const Type& type);

// Writes "[" + index + "]" at `out`, which has room for 22 characters; the end of what it wrote.
inline char* writeSubscript(char* out, std::int64_t index) {
  *out++ = '[';
  out = std::to_chars(out, out + 20, index).ptr;
  *out++ = ']';
  return out;
}

// Calls `visit` with the subscripts of each innermost element of a value of `type`, in stack order,
// the first deepest: "[0][0]", "[0][1]", "[1][0]", ... for an array of arrays, "[0]", "[1]", ... for
// an array, "" for any other type. Every level of an array of arrays gets its own subscript, so
// that each entry of such a value has a name of its own. The text passed is reused between calls.
template <class Visit>
void forEachLeafSubscript(const Type& type, const Visit& visit) {
  std::vector<std::int64_t> sizes;
  for (const auto* level = type.getIf<Type::Array>(); level != nullptr; level = level->elementType->getIf<Type::Array>()) {
    sizes.push_back(arrayTypeSize(*level));
  }
  const std::int64_t count = entryCountOf(type);
  // The indices of every level, counted up from the innermost as the entries go up the stack.
  std::vector<std::int64_t> at(sizes.size(), 0);
  std::string text;
  for (std::int64_t entry = 0; entry < count; ++entry) {
    text.clear();
    for (std::int64_t index : at) {
      char subscript[22];
      text.append(subscript, writeSubscript(subscript, index));
    }
    visit(std::string_view(text));
    for (std::size_t level = at.size(); level-- > 0;) {
      if (++at[level] < sizes[level]) break;
      at[level] = 0;
    }
  }
}

// A hash of the short names that the lowering looks up, cheaper than the library's for them.
struct ShortNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    std::uint64_t hash = 14695981039346656037u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return static_cast<std::size_t>(hash);
  }
};

class Lowering {
 public:
  // A pass from `state`; with `snapshots`, each item keeps the tracked stack it was emitted with.
  Lowering(CompilerState state, bool snapshots);

  CompilerState state;
  // The tracked stack, the state's stack while the pass runs.
  TrackedStack stack;
  std::vector<IRItem> items;
  // The items that the pass would have emitted while tracking was suspended: the collecting pass's
  // count, by which the emitting pass sizes its list once.
  std::size_t suspendedItems = 0;

  // Whether the script stack holds values below the tracked stack that the code cannot name: the
  // spender's arguments and selector while the statics and the constructor of the compiled contract
  // run, unless the spend pushes nothing. Inside a public function they are tracked.
  bool argumentsUntracked = true;

  bool tracking() const { return stack.tracking(); }

  // ---- Emit core (CodeGenStack.cpp) ----

  // Appends `instruction` (one of the instruction structs, or an `IR`) with the tracked stack.
  template <class Instruction>
  void emit(Instruction&& instruction, const SourceRange& range) {
    if (!tracking()) {
      ++suspendedItems;
      return;
    }
    step();
    items.emplace_back(braceInit<IRItem>(std::forward<Instruction>(instruction), range, stack.snapshot()));
  }
  void emitOp(const OpCode& opcode, const SourceRange& range) {
    if (!tracking()) {
      ++suspendedItems;
      return;
    }
    emit(IROpCode{opcode}, range);
  }
  // Emits the instruction that `make` returns, made only while tracking is on: the collecting pass
  // copies no numbers, bytes or names.
  template <class Make>
  void emitMade(const Make& make, const SourceRange& range) {
    if (!tracking()) {
      ++suspendedItems;
      return;
    }
    emit(make(), range);
  }

  void emitNip(const SourceRange& range);
  void emitDrop(const SourceRange& range);
  void emitName(const std::string& name, const SourceRange& range);

  // The depth of the uppermost entry named `name` (after "this." is qualified); 1 while tracking is
  // suspended; a name that no entry holds stops the program.
  std::int64_t stackDepth(std::string_view name) const { return stack.depthOf(name, state.stateQualifier); }

  // A range with the start and end of `range` and the function mark (`name`, `flag`).
  SourceRange markedRange(const SourceRange& range, std::string_view name, bool flag);

  // Records a contract-qualified `name` (and the array that an element name belongs to).
  void recordLoaded(std::string_view name) {
    if (isContractQualified(name)) recordQualified(name);
  }
  // The same for a name that is contract-qualified.
  void recordQualified(std::string_view name);

  // The value of the variable `name` picked to the top; while tracking is suspended, only its
  // name recorded and its two items and one entry counted.
  void loadVariable(std::string_view name, const SourceRange& range) {
    recordLoaded(name);
    if (tracking()) {
      loadTracked(name, range);
    } else {
      suspendedItems += 2;
      stack.push(constEntry);
    }
  }
  // Loads the elements of the array variable `name` of `size` elements, from the first.
  void loadElements(std::string_view name, std::int64_t size, const SourceRange& range);
  // Loads every entry of the variable `name` of `type`, an array of arrays, from the first.
  void loadLeaves(std::string_view name, const Type& type, const SourceRange& range);
  void rollToTop(std::int64_t depth, const SourceRange& range);

  // Counts one step of the pass and stops it when loops and inlining have grown it beyond bounds.
  void step() {
    if (++steps_ > maxLoweringSteps) tooManySteps();
  }
  // Ends the pass, naming where `node` starts, when the C++ stack is nearly used up.
  template <class Node>
  void guardDepth(const Node& node) const {
    if (limit_.reached()) [[unlikely]] stopEntering(node);
  }
  // Apart from the hot path, so that finding the node's range costs it nothing.
  template <class Node>
  [[noreturn, gnu::cold, gnu::noinline]] static void stopEntering(const Node& node) {
    stopNestingTooDeepAt(annot(node).range.srcStart);
  }

  // ---- Expressions (CodeGenExpressions.cpp) ----

  void compileExpr(const CExpr& expr);
  void compileExprs(const std::vector<ExprPtr<Checked>>& exprs);
  void compileVariableIndex(const CExpr::Var& array, const CExpr& index);
  // Stops the program for the literal `index` outside the array `name`.
  [[noreturn]] void indexOutside(const std::string& name, const CExpr::IntConst& index) const;
  // A subscript of the array of arrays `name` of type `array`: a whole inner array.
  void compileInnerArrayIndex(const std::string& name, const Type& array, const CExpr& index);
  void loadElementDynamic(const std::string& name, const CExpr& index);
  void loadInnerArrayDynamic(const std::string& name, const Type& array, const CExpr& index);
  void compileArrayLiteralIndex(const CExpr::ArrayConst& literal, const CExpr& index, const SourceRange& range);
  // With a depth p on top, copies `count` entries named `name`: the first at depth p - 1 below p,
  // each next one the entry above it, p consumed.
  void pickInnerArray(std::int64_t count, std::string_view name, const SourceRange& range);
  void compileSlice(const CExpr::Slice& slice);
  void compileBinary(const CExpr::BinaryExpr& binary);
  bool compileArrayComparison(bool negated, const Type& type, const SourceRange& range);
  void compileArrayEquality(std::int64_t count, const OpCode& equal, const SourceRange& range);
  void compileShortCircuit(const CExpr::BinaryExpr& binary);
  void compileTernary(const CExpr::TernaryExpr& ternary);

  // ---- Calls (CodeGenCalls.cpp) ----

  void compileCall(const CExpr::Call& call);
  void compileCheckMultiSig(const CExpr& sigs, const CExpr& keys, const SourceRange& range);
  void inlineFunctionCall(const std::string& name, const std::vector<ExprPtr<Checked>>& args,
                          const SourceRange& range, const std::optional<std::string>& qualifier);
  void compileNew(const CStmt::New& stmt);
  // The first function of the contracts in scope named `name`, or null.
  const CFunction* lookupFunction(std::string_view name) const;
  const CContract* lookupContract(std::string_view name) const;

  // ---- Statements (CodeGenStatements.cpp) ----

  void compileStmt(const CStmt& stmt, bool tail);
  void compileStmts(const std::vector<StatementPtr<Checked>>& stmts, bool tail);
  void compileDeclare(const Type& declared, const std::string& name, const CExpr& init);
  // Gives the entries of a value of `type` on top the entry names of the variable `name`.
  void nameEntries(const std::string& name, const Type& type);
  void compileExit(const CStmt::Exit& exit);
  void compileAssign(const CStmt::Assign& assign);
  void compileIf(const CStmt::If& stmt, bool tail);
  // A branch of an `if`, compiled as a block is, so that its net growth of the stack is dropped.
  void compileBranch(const CStmt& branch, bool tail);
  void compileBlock(const std::vector<StatementPtr<Checked>>& stmts, bool tail);
  // Removes what the stack grew by since it held `before` entries: every entry, or with `tail` all
  // but the top one.
  void removeGrowth(std::size_t before, bool tail);
  void compileLoop(const CStmt::Loop& loop, bool tail);

  // ---- Program (CodeGenProgram.cpp) ----

  void compileStatics(const CheckedContracts& contracts, const LoadedNames& loadedNames);
  void compileContract(const CContract& contract);
  void compileProperties(const std::vector<ParamPtr<Checked>>& properties, bool zeroed);
  void compileConstructor(const CContract& contract);
  void dispatchPublicFunctions(const std::vector<const CFunction*>& functions);
  void compilePublicFunction(std::size_t count, const CFunction& function, std::size_t index);

 private:
  // Functions and contracts of the contracts in scope by name, the first of each name.
  std::unordered_map<std::string_view, const CFunction*, ShortNameHash> functions_;
  std::unordered_map<std::string_view, const CContract*, ShortNameHash> contracts_;
  // What each name called so far names: a conversion, a function of the contracts in scope, or
  // else a built-in (null), whose call instructions share `builtin`, the name interned once.
  struct CallTarget {
    bool conversion;
    const CFunction* function;
    InternedText builtin;
  };
  const CallTarget& callTarget(std::string_view name);
  std::unordered_map<std::string_view, CallTarget, ShortNameHash> callTargets_;
  // The name last called and what it names, for the calls of one name in a row.
  std::string_view lastCallName_;
  const CallTarget* lastCallTarget_ = nullptr;
  // The interned marks of the functions inlined so far, opening and closing.
  struct NameMarks {
    OptionalFuncMark opening;
    OptionalFuncMark closing;
  };
  std::unordered_map<std::string, NameMarks, ShortNameHash, std::equal_to<>> marks_;
  // The functions and constructors being inlined, innermost last.
  std::vector<std::string> inlining_;
  [[noreturn]] static void tooManySteps();
  // `loadVariable` while tracking.
  void loadTracked(std::string_view name, const SourceRange& range);
  std::int64_t steps_ = 0;
  // A text that entry names are put together in before they are pushed, kept between uses.
  std::string scratch_;
  // The element names of a whole array's load, written one after another.
  std::string elements_;
  StackLimit limit_;

  friend class InliningGuard;
};

// Marks a function or constructor as being inlined for as long as it lives; one that is already
// being inlined stops the program, naming the place of the call `range`, since its inlining would
// never end.
class InliningGuard {
 public:
  InliningGuard(Lowering& lowering, const std::string& name, const SourceRange& range);
  InliningGuard(const InliningGuard&) = delete;
  InliningGuard& operator=(const InliningGuard&) = delete;
  ~InliningGuard() { lowering_.inlining_.pop_back(); }

 private:
  Lowering& lowering_;
};

}  // namespace tarnex
