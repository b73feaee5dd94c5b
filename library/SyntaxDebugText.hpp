#pragma once
// Debug texts of syntax-tree nodes: one line that shows a node with every field, its annotations included.
// Variants with field labels (expressions, statements and the declaration records) take the record form
// `Name {field = value, ..., annot = A}`; function bodies and asm items the positional form `Name field ... `.
// A node written at precedence 11 or more stands in parentheses. Inside, record fields are written at precedence 0
// and positional fields at 11; the value of a present optional field ("Just " + value) at 11, so a node there is
// always enclosed; list items at 0; names are quoted with the escapes of `quotedText`, types by their type text.
//
// Every operation takes the annotation's debug text `annotTextAt(precedence, annot, rest)` first; a record writes
// its annotation at precedence 0, an asm item at 11. The text is written front to back into one buffer on an
// explicit stack, so no nesting depth overflows the C++ stack, and `rest` is appended once at the end.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gmpxx.h>

#include "SourceRange.hpp"
#include "Syntax.hpp"
#include "SyntaxFold.hpp"

namespace tarnex {

// Appends the debug text of an integer: its decimal digits, in parentheses when negative and `precedence` is 7 or
// more.
void appendIntegerDebugText(const mpz_class& value, int precedence, std::string& out);
void appendIntegerDebugText(const CompactInteger& value, int precedence, std::string& out);

// The annotation debug text of parsed trees: a `SourceRange` in record form.
struct SourceRangeDebugText {
  std::string operator()(int precedence, const SourceRange& range, const std::string& rest) const {
    return showsSourceRange(precedence, range, rest);
  }
};

// Writes debug texts of nodes over the annotation `A` into one text.
template <class A, class AnnotTextAt>
class DebugTextWriter {
 public:
  DebugTextWriter(const AnnotTextAt& annotTextAt, std::string& out) : annotTextAt_(annotTextAt), out_(out) {}

  // Appends the text of `node` at `precedence`.
  template <class N>
  void write(int precedence, const N& node) {
    node_(&node, precedence);
    run();
  }

  // Appends "[]" or "[" + the nodes at precedence 0 joined by "," + "]".
  template <class N>
  void writeList(const std::vector<NodePtr<N>>& nodes) {
    list(nodes);
    run();
  }

 private:
  struct Literal {
    std::string_view text;
  };
  struct Quoted {
    const std::string* text;
  };
  struct TypeText {
    const Type* type;
  };
  template <class N>
  struct Integer {
    const N* value;
    int precedence;
  };
  struct Bytes {
    const std::vector<std::uint8_t>* bytes;
  };
  struct Annotation {
    const A* annot;
    int precedence;
  };
  template <class N>
  struct At {
    const N* node;
    int precedence;
  };
  using Step = std::variant<Literal, Quoted, TypeText, Integer<mpz_class>, Integer<CompactInteger>, Bytes, Annotation,
                            At<Expr<A>>, At<Statement<A>>, At<Param<A>>, At<Static<A>>, At<Constructor<A>>, At<Asm<A>>,
                            At<FuncBody<A>>, At<Function<A>>, At<Contract<A>>, At<Program<A>>>;

  // Runs the pending steps; a node step is replaced by the steps of its text, first step first.
  void run() {
    tasks_.insert(tasks_.end(), steps_.rbegin(), steps_.rend());
    steps_.clear();
    while (!tasks_.empty()) {
      Step step = tasks_.back();
      tasks_.pop_back();
      std::visit([&](const auto& s) { perform(s); }, step);
    }
  }

  void perform(const Literal& s) { out_ += s.text; }
  void perform(const Quoted& s) { out_ += quotedText(*s.text); }
  void perform(const TypeText& s) { out_ += showType(*s.type); }
  template <class N>
  void perform(const Integer<N>& s) {
    appendIntegerDebugText(*s.value, s.precedence, out_);
  }
  void perform(const Bytes& s) { out_ += byteListText(*s.bytes); }
  void perform(const Annotation& s) { out_ += annotTextAt_(s.precedence, *s.annot, std::string()); }
  template <class N>
  void perform(const At<N>& s) {
    expand(*s.node, s.precedence);
    tasks_.insert(tasks_.end(), steps_.rbegin(), steps_.rend());
    steps_.clear();
  }

  // ---- Pieces ----

  void text(std::string_view literal) { steps_.push_back(Literal{literal}); }
  void quoted(const std::string& name) { steps_.push_back(Quoted{&name}); }
  void type(const Type& t) { steps_.push_back(TypeText{&t}); }
  void boolean(bool value) { text(value ? "True" : "False"); }
  void bytes(const std::vector<std::uint8_t>& value) { steps_.push_back(Bytes{&value}); }
  void annot(const A& a, int precedence = 0) { steps_.push_back(Annotation{&a, precedence}); }
  template <class N>
  void node_(const N* n, int precedence) {
    steps_.push_back(At<N>{n, precedence});
  }
  template <class N>
  void node_(const NodePtr<N>& n, int precedence = 0) {
    node_(n.get(), precedence);
  }

  // "Nothing", or "Just " + the node at precedence 11.
  template <class N>
  void optional(const NodePtr<N>& n) {
    if (!n) {
      text("Nothing");
    } else {
      text("Just ");
      node_(n, 11);
    }
  }

  // A list of nodes at precedence 0, or of optional statements when `optionalEntries`.
  template <class N>
  void list(const std::vector<NodePtr<N>>& nodes, bool optionalEntries = false) {
    if (nodes.empty()) {
      text("[]");
      return;
    }
    text("[");
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) text(",");
      if (optionalEntries) {
        optional(nodes[i]);
      } else {
        node_(nodes[i]);
      }
    }
    text("]");
  }

  // The start of a record or positional form, `name` holding its opening literal, and its end.
  void open(int precedence, std::string_view name) {
    if (precedence >= 11) text("(");
    text(name);
  }
  void closeRecord(int precedence) { text(precedence >= 11 ? "})" : "}"); }
  void closePositional(int precedence) {
    if (precedence >= 11) text(")");
  }

  // ", annot = " + the annotation + "}".
  void lastAnnot(const A& a, int precedence) {
    text(", annot = ");
    annot(a);
    closeRecord(precedence);
  }

  // ---- Expressions ----

  void expand(const Expr<A>& expr, int p) {
    using E = Expr<A>;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, typename E::BoolConst>) {
            open(p, "BoolConst {boolVal = ");
            boolean(v.boolVal);
          } else if constexpr (std::is_same_v<V, typename E::IntConst>) {
            open(p, "IntConst {intVal = ");
            steps_.push_back(Integer<CompactInteger>{&v.intVal, 0});
          } else if constexpr (std::is_same_v<V, typename E::BytesConst>) {
            open(p, "BytesConst {bytesVal = ");
            bytes(v.bytesVal);
          } else if constexpr (std::is_same_v<V, typename E::Var>) {
            open(p, "Var {variableName = ");
            quoted(v.variableName);
          } else if constexpr (std::is_same_v<V, typename E::ArrayConst>) {
            open(p, "ArrayConst {arrayVal = ");
            list(v.arrayVal);
          } else if constexpr (std::is_same_v<V, typename E::ArrayIndex>) {
            open(p, "ArrayIndex {arrayRef = ");
            node_(v.arrayRef);
            text(", arrayIdx = ");
            node_(v.arrayIdx);
          } else if constexpr (std::is_same_v<V, typename E::Slice>) {
            open(p, "Slice {sliceArray = ");
            node_(v.sliceArray);
            text(", sliceStart = ");
            optional(v.sliceStart);
            text(", sliceEnd = ");
            optional(v.sliceEnd);
          } else if constexpr (std::is_same_v<V, typename E::UnaryExpr>) {
            open(p, "UnaryExpr {unaryOp = ");
            text(showUnaryOp(v.unaryOp));
            text(", uExpr = ");
            node_(v.uExpr);
          } else if constexpr (std::is_same_v<V, typename E::BinaryExpr>) {
            open(p, "BinaryExpr {binaryOp = ");
            text(showBinaryOp(v.binaryOp));
            text(", lExpr = ");
            node_(v.lExpr);
            text(", rExpr = ");
            node_(v.rExpr);
          } else if constexpr (std::is_same_v<V, typename E::TernaryExpr>) {
            open(p, "TernaryExpr {ternaryCond = ");
            node_(v.ternaryCond);
            text(", ternaryTrueBranch = ");
            node_(v.ternaryTrueBranch);
            text(", ternaryFalseBranch = ");
            node_(v.ternaryFalseBranch);
          } else if constexpr (std::is_same_v<V, typename E::Call>) {
            open(p, "Call {callFunc = ");
            quoted(v.callFunc);
            text(", callParams = ");
            list(v.callParams);
          } else {
            static_assert(std::is_same_v<V, typename E::Dispatch>);
            open(p, "Dispatch {dispatchContract = ");
            quoted(v.dispatchContract);
            text(", dispatchMethod = ");
            quoted(v.dispatchMethod);
            text(", dispatchParams = ");
            list(v.dispatchParams);
          }
          lastAnnot(v.annot, p);
        },
        expr.variant());
  }

  // ---- Statements and function bodies ----

  void expand(const Statement<A>& stmt, int p) {
    using St = Statement<A>;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, typename St::Declare>) {
            open(p, "Declare {declareType = ");
            type(v.declareType);
            text(", declareVar = ");
            quoted(v.declareVar);
            text(", declareExpr = ");
            node_(v.declareExpr);
          } else if constexpr (std::is_same_v<V, typename St::New>) {
            open(p, "New {contractTypeL = ");
            type(v.contractTypeL);
            text(", newObj = ");
            quoted(v.newObj);
            text(", contractTypeR = ");
            type(v.contractTypeR);
            text(", newParams = ");
            list(v.newParams);
          } else if constexpr (std::is_same_v<V, typename St::Assign>) {
            open(p, "Assign {assignVar = ");
            quoted(v.assignVar);
            text(", assignIndex = ");
            if (v.assignIndex) {
              text("Just ");
              steps_.push_back(Integer<mpz_class>{&*v.assignIndex, 11});
            } else {
              text("Nothing");
            }
            text(", assignExpr = ");
            node_(v.assignExpr);
          } else if constexpr (std::is_same_v<V, typename St::Require>) {
            open(p, "Require {verifyExpr = ");
            node_(v.verifyExpr);
          } else if constexpr (std::is_same_v<V, typename St::Exit>) {
            open(p, "Exit {statusExpr = ");
            node_(v.statusExpr);
          } else if constexpr (std::is_same_v<V, typename St::If>) {
            open(p, "If {ifCond = ");
            node_(v.ifCond);
            text(", ifTrueBranch = ");
            node_(v.ifTrueBranch);
            text(", ifFalseBranch = ");
            optional(v.ifFalseBranch);
          } else if constexpr (std::is_same_v<V, typename St::Block>) {
            open(p, "Block {blockStmts = ");
            list(v.blockStmts, true);
          } else if constexpr (std::is_same_v<V, typename St::Loop>) {
            open(p, "Loop {loopCount = ");
            node_(v.loopCount);
            text(", loopBody = ");
            node_(v.loopBody);
          } else {
            static_assert(std::is_same_v<V, typename St::CodeSeparator>);
            open(p, "CodeSeparator {annot = ");
            annot(v.annot);
            closeRecord(p);
            return;
          }
          lastAnnot(v.annot, p);
        },
        stmt.variant());
  }

  void expand(const FuncBody<A>& body, int p) {
    if (const auto* regular = body.template getIf<typename FuncBody<A>::RegularBody>()) {
      open(p, "RegularBody ");
      list(regular->bodyStmts, true);
      text(" ");
      node_(regular->bodyReturn, 11);
    } else {
      open(p, "AsmBody ");
      list(body.template getIf<typename FuncBody<A>::AsmBody>()->asmItems);
    }
    closePositional(p);
  }

  void expand(const Asm<A>& item, int p) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, typename Asm<A>::Operator>) {
            open(p, "Operator ");
            quoted(v.opName);
          } else if constexpr (std::is_same_v<V, typename Asm<A>::Operand>) {
            open(p, "Operand ");
            bytes(v.bytes);
          } else {
            open(p, "CtorVar ");
            quoted(v.varName);
          }
          text(" ");
          annot(v.annot, 11);
          closePositional(p);
        },
        item.variant());
  }

  // ---- Declarations ----

  void expand(const Param<A>& param, int p) {
    open(p, "Param {paramType = ");
    type(param.paramType);
    text(", paramName = ");
    quoted(param.paramName);
    lastAnnot(param.annot, p);
  }

  void expand(const Constructor<A>& ctor, int p) {
    open(p, "Constructor {ctorParams = ");
    list(ctor.ctorParams);
    text(", ctorBody = ");
    list(ctor.ctorBody, true);
    lastAnnot(ctor.annot, p);
  }

  void expand(const Function<A>& func, int p) {
    open(p, "Function {funcName = ");
    quoted(func.funcName);
    text(", funcParams = ");
    list(func.funcParams);
    text(", funcReturnType = ");
    type(func.funcReturnType);
    text(", funcBody = ");
    node_(func.funcBody);
    text(", funcVisibility = ");
    text(showVisibility(func.funcVisibility));
    text(", funcStatic = ");
    boolean(func.funcStatic);
    lastAnnot(func.annot, p);
  }

  void expand(const Static<A>& stat, int p) {
    open(p, "Static {staticType = ");
    type(stat.staticType);
    text(", staticName = ");
    quoted(stat.staticName);
    text(", staticExpr = ");
    node_(stat.staticExpr);
    lastAnnot(stat.annot, p);
  }

  void expand(const Contract<A>& contract, int p) {
    open(p, "Contract {contractName = ");
    quoted(contract.contractName);
    text(", contractParams = ");
    list(contract.contractParams);
    text(", contractStatics = ");
    list(contract.contractStatics);
    text(", contractConstructor = ");
    optional(contract.contractConstructor);
    text(", contractFunctions = ");
    list(contract.contractFunctions);
    lastAnnot(contract.annot, p);
  }

  void expand(const Program<A>& program, int p) {
    open(p, "Program {programImports = ");
    const auto& imports = program.programImports;
    text(imports.empty() ? "[]" : "[");
    for (std::size_t i = 0; i < imports.size(); ++i) {
      if (i > 0) text(",");
      if (imports[i]) {
        text("Just ");
        quoted(*imports[i]);
      } else {
        text("Nothing");
      }
    }
    if (!imports.empty()) text("]");
    text(", programContracts = ");
    list(program.programContracts);
    lastAnnot(program.annot, p);
  }

  const AnnotTextAt& annotTextAt_;
  std::string& out_;
  std::vector<Step> tasks_;
  std::vector<Step> steps_;
};

// The debug text of `node` at `precedence`, followed by `rest`.
template <SyntaxNode N, class AnnotTextAt>
std::string debugTextAt(const AnnotTextAt& annotTextAt, int precedence, const N& node, const std::string& rest) {
  std::string text;
  DebugTextWriter<typename N::Annot, AnnotTextAt>(annotTextAt, text).write(precedence, node);
  text += rest;
  return text;
}

// The debug text of `node` at precedence 0: never in parentheses.
template <SyntaxNode N, class AnnotTextAt>
std::string debugText(const AnnotTextAt& annotTextAt, const N& node) {
  return debugTextAt(annotTextAt, 0, node, std::string());
}

// "[]" or "[" + the nodes' debug texts at precedence 0 joined by "," + "]", followed by `rest`.
template <SyntaxNode N, class AnnotTextAt>
std::string debugTextList(const AnnotTextAt& annotTextAt, const std::vector<NodePtr<N>>& nodes,
                          const std::string& rest) {
  std::string text;
  DebugTextWriter<typename N::Annot, AnnotTextAt>(annotTextAt, text).writeList(nodes);
  text += rest;
  return text;
}

}  // namespace tarnex
