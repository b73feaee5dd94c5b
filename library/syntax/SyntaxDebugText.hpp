#pragma once
// Debug texts of syntax-tree nodes: one line that shows a node with every field, its annotations included.
// Variants with field labels (expressions, statements and the declaration records) take the record form
// `Name {field = value, ..., annot = A}`; function bodies and asm items the positional form `Name field ... `.
// A node written at precedence 11 or more stands in parentheses. Inside, record fields are written at precedence 0
// and positional fields at 11; the value of a present optional field ("Just " + value) at 11, so a node there is
// always enclosed; list items at 0; names are quoted with the escapes of `quotedText`, types by their type text.
//
// Every operation takes the annotation's debug text `annotTextAt(precedence, annot, rest)` first; a record writes
// its annotation at precedence 0, an asm item at 11. The names, fields and order come from the nodes' one list of
// fields (`fieldsOf`, SyntaxFields.hpp); how each is written, from its role and type. The text is written front to
// back into one buffer on an explicit stack, so no nesting depth overflows the C++ stack, and `rest` is appended
// once at the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gmpxx.h>

#include "common/SourceRange.hpp"
#include "syntax/Syntax.hpp"
#include "syntax/SyntaxFold.hpp"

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

  // The start of a record or positional form: "(" at precedence 11 or more, then the case's name; and its end.
  void open(int precedence, std::string_view name) {
    if (precedence >= 11) text("(");
    text(name);
  }
  void closeRecord(int precedence) { text(precedence >= 11 ? "})" : "}"); }
  void closePositional(int precedence) {
    if (precedence >= 11) text(")");
  }

  // ---- Nodes ----

  // The record form `Name {field = value, ..., annot = A}`, or for function bodies and asm items the positional form
  // `Name value ...`, of the fields of `node` (`fieldsOf`, SyntaxFields.hpp) in declaration order.
  template <class N>
  void expand(const N& node, int p) {
    withFields(node, [&](const auto& fields) {
      constexpr bool positional = std::is_same_v<N, FuncBody<A>> || std::is_same_v<N, Asm<A>>;
      open(p, fields.name);
      text(positional ? " " : " {");
      bool first = true;
      forEachField(fields, [&](const auto& field) {
        if constexpr (positional) {
          if (!first) text(" ");
          value(field, 11);
        } else {
          if (!first) text(", ");
          text(field.name);
          text(" = ");
          value(field, 0);
        }
        first = false;
      });
      if (positional) {
        closePositional(p);
      } else {
        closeRecord(p);
      }
    });
  }

  // One field's value; a child and the annotation at `precedence`.
  template <FieldRole R, class T>
  void value(const Field<R, T>& field, int precedence) {
    if constexpr (R == FieldRole::Child) {
      node_(field.value, precedence);
    } else if constexpr (R == FieldRole::OptionalChild) {
      optional(field.value);
    } else if constexpr (R == FieldRole::Children) {
      list(field.value);
    } else if constexpr (R == FieldRole::OptionalChildren) {
      list(field.value, true);
    } else if constexpr (R == FieldRole::Annotation) {
      annot(field.value, precedence);
    } else {
      plain(field.value);
    }
  }

  // ---- Plain values: names quoted, types by their text, operators and visibility by their variant names ----

  void plain(bool value) { boolean(value); }
  void plain(const CompactInteger& value) { steps_.push_back(Integer<CompactInteger>{&value, 0}); }
  void plain(const std::vector<std::uint8_t>& value) { bytes(value); }
  void plain(const std::string& name) { quoted(name); }
  void plain(const InternedText& name) { quoted(name); }
  void plain(const Type& t) { type(t); }
  void plain(UnaryOp op) { text(showUnaryOp(op)); }
  void plain(BinaryOp op) { text(showBinaryOp(op)); }
  void plain(Visibility visibility) { text(showVisibility(visibility)); }

  // "Nothing", or "Just " + the integer at precedence 11.
  void plain(const std::optional<mpz_class>& index) {
    if (index) {
      text("Just ");
      steps_.push_back(Integer<mpz_class>{&*index, 11});
    } else {
      text("Nothing");
    }
  }

  // The import paths: "[]" or "[" + each as "Just " + its quoted text or "Nothing", joined by "," + "]".
  void plain(const std::vector<std::optional<std::string>>& imports) {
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
