// The direct reader of whole source files. Each function reads one rule of the grammar that the
// combinator parser (ParserItems.cpp .. ParserDeclarations.cpp) defines, in the same order, and
// picks an alternative only where every alternative before it would fail without consuming input.
// It never reports: wherever the combinator parser would fail, or could backtrack after consuming,
// the reader gives up (throws `GiveUp`) and the combinator parser reads the file instead. So a tree
// it returns is the tree the combinator parser would return. The characters, tokens and literals
// come from its scanner (ParserFastPathScanner.hpp); this file holds the grammar and builds the nodes.

#include "parse/ParserFastPath.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/Lexer.hpp"
#include "parse/ParserExpressions.hpp"
#include "parse/ParserFastPathScanner.hpp"
#include "support/Combinators.hpp"
#include "support/LargeStack.hpp"
#include "support/NodeArena.hpp"
#include "support/Unicode.hpp"

namespace tarnex {
namespace {

using E = Expr<SourceRange>;
using St = Statement<SourceRange>;
using ExprNode = ExprPtr<SourceRange>;
using StmtNode = StatementPtr<SourceRange>;
using ParamNode = ParamPtr<SourceRange>;
using BodyNode = FuncBodyPtr<SourceRange>;

// The binary operators of `binaryOperators` by the first byte of their texts: at most three share one.
struct BinaryCandidates {
  std::array<std::uint8_t, 3> entries{};
  std::uint8_t count = 0;
};
constexpr std::array<BinaryCandidates, 256> binaryCandidates = [] {
  std::array<BinaryCandidates, 256> table{};
  for (std::size_t i = 0; i < binaryOperators.size(); ++i) {
    BinaryCandidates& entry = table[static_cast<unsigned char>(binaryOperators[i].text.front())];
    entry.entries[entry.count++] = static_cast<std::uint8_t>(i);
  }
  return table;
}();

// A binary operator found after an operand: its node, its row of `binaryOperators` and its length;
// row `noOperatorRow` where none is there.
constexpr std::uint8_t noOperatorRow = UINT8_MAX;
struct BinaryToken {
  BinaryOp op;
  std::uint8_t row;
  std::uint8_t length;
};
static_assert(loosestBinaryRow < noOperatorRow);

// The grammar of whole files over the scanner, building the nodes in one arena.
class FastReader : FastScanner {
 public:
  FastReader(const std::string& sourceName, std::string_view text)
      : FastScanner(sourceName, text), stackLimit_(), arena_(NodeArena::create()) {}
  ~FastReader() { arena_->release(); }
  FastReader(const FastReader&) = delete;
  FastReader& operator=(const FastReader&) = delete;

  // program = skip { import } contract { contract } end-of-input
  ProgramPtr<SourceRange> program() {
    skip(at_);
    Mark start = at_;
    std::vector<std::optional<std::string>> imports;
    while (!keywordAt(at_, Keyword::Contract)) imports.emplace_back(importDecl());
    std::vector<ContractPtr<SourceRange>> contracts;
    while (keywordAt(at_, Keyword::Contract)) contracts.push_back(contract());
    if (at_.byte < text_.size()) giveUp();
    return make<Program<SourceRange>>(Program<SourceRange>{std::move(imports), std::move(contracts), range(start)});
  }

 private:
  // A node of type `N` built in the arena from `value` (one of its variants or its fields).
  template <class N, class V>
  NodePtr<N> make(V&& value) {
    return allocateShared<N>(arena_, std::forward<V>(value));
  }

  // Gives up when the stack is nearly used up.
  void checkStack() const {
    if (stackLimit_.reached()) giveUp();
  }

  // ---- Literals ----

  // int-const = number-literal
  ExprNode intConst() {
    Mark start = at_;
    CompactInteger value = numberLiteral();
    return make<E>(E::IntConst{std::move(value), range(start)});
  }

  // bytes-const = "b'" { hex-byte } "'"
  ExprNode bytesConst() {
    Mark start = at_;
    endToken(plus(at_, 2));
    std::vector<std::uint8_t> bytes;
    Mark mark = at_;
    while (isHexDigit(byteAt(mark.byte))) bytes.push_back(hexByte(mark));
    at_ = mark;
    expect('\'');
    return make<E>(E::BytesConst{std::move(bytes), range(start)});
  }

  // ---- Expressions ----

  // expression = conditional
  // conditional = binary [ "?" conditional ":" conditional ]
  ExprNode expression() {
    checkStack();
    ExprNode condition = binary(loosestBinaryRow);
    if (next() != '?') return condition;
    Mark start = at_;
    endToken(plus(at_, 1));
    SourceRange symbol = rangeToNextToken(start);
    ExprNode whenTrue = expression();
    expect(':');
    ExprNode whenFalse = expression();
    return make<E>(E::TernaryExpr{std::move(condition), std::move(whenTrue), std::move(whenFalse), std::move(symbol)});
  }

  // The binary operator at `at_`, if one is there. No two operators read the same text, so the
  // operator does not depend on the row being read.
  BinaryToken binaryAt() const {
    const BinaryCandidates& candidates = binaryCandidates[next()];
    for (std::uint8_t i = 0; i < candidates.count; ++i) {
      const BinaryOperator& entry = binaryOperators[candidates.entries[i]];
      std::size_t length = entry.text.size();
      if (length == 2 && byteAt(at_.byte + 1) != static_cast<unsigned char>(entry.text[1])) continue;
      // A strict operator refuses an operator character next.
      if (entry.strict && isOperatorCharAt(at_.byte + length)) continue;
      return BinaryToken{entry.op, static_cast<std::uint8_t>(entry.row), static_cast<std::uint8_t>(length)};
    }
    return BinaryToken{BinaryOp::Add, noOperatorRow, 0};
  }

  // binary(r) = operand { operator of a row up to r, binary(row - 1) }, left-associative per row
  ExprNode binary(std::size_t maxRow) {
    BinaryToken after;
    return binary(maxRow, after);
  }

  // The same, leaving in `after` the operator that follows it (of a row above `maxRow`, or none),
  // which the caller reads on with.
  ExprNode binary(std::size_t maxRow, BinaryToken& after) {
    ExprNode left = prefixed();
    BinaryToken op = binaryAt();
    while (op.row <= maxRow) {
      Mark start = at_;
      endToken(plus(at_, op.length));
      SourceRange symbol = rangeToNextToken(start);
      BinaryToken following;
      ExprNode right = binary(op.row - 1U, following);
      left = make<E>(E::BinaryExpr{op.op, std::move(left), std::move(right), std::move(symbol)});
      op = following;
    }
    after = op;
    return left;
  }

  // prefixed = [ "-" (not before digits) | "!" | "~" ] postfixed
  ExprNode prefixed() {
    unsigned char first = next();
    UnaryOp op;
    if (first == '-') {
      op = UnaryOp::Negate;
    } else if (first == '!') {
      op = UnaryOp::Not;
    } else if (first == '~') {
      op = UnaryOp::Invert;
    } else {
      return postfixed();
    }
    Mark start = at_;
    Mark afterSymbol = plus(at_, 1);
    Mark operand = afterSymbol;
    skip(operand);
    // "-" before digits is the sign of an integer literal.
    if (op == UnaryOp::Negate && isDecimalDigit(byteAt(operand.byte))) return postfixed();
    endToken(afterSymbol);
    SourceRange symbol = rangeToNextToken(start);
    ExprNode inner = postfixed();
    return make<E>(E::UnaryExpr{op, std::move(inner), std::move(symbol)});
  }

  // postfixed = term [ "[" ... "]" ]
  ExprNode postfixed() {
    ExprNode operand = term();
    if (next() != '[') return operand;
    return bracketSuffix(std::move(operand));
  }

  // suffix = "[" expression "]" | "[" [ expression ] ":" [ expression ] "]"; the range runs from "["
  // to where the token after "]" begins.
  ExprNode bracketSuffix(ExprNode operand) {
    Mark start = at_;
    expect('[');
    ExprNode low;
    if (next() != ':') {
      low = expression();
      if (accept(']')) {
        return make<E>(E::ArrayIndex{std::move(operand), std::move(low), rangeToNextToken(start)});
      }
    }
    expect(':');
    ExprNode high;
    if (next() != ']') high = expression();
    expect(']');
    return make<E>(E::Slice{std::move(operand), std::move(low), std::move(high), rangeToNextToken(start)});
  }

  // The range of an operator or a bracketed suffix: from `start` to where the next token begins, white
  // space and comments after it included (such ranges do not end at the last token).
  SourceRange rangeToNextToken(const Mark& start) const {
    return SourceRange{position(start), position(at_), std::nullopt};
  }

  // expression-list = [ expression { "," expression } ] close
  std::vector<ExprNode> expressionList(char close) {
    std::vector<ExprNode> items;
    if (!accept(close)) {
      items.reserve(1);
      do {
        items.push_back(expression());
      } while (accept(','));
      expect(close);
    }
    return items;
  }

  // Whether `mark`, after the skip, stands at `c`.
  bool followedBy(Mark mark, char c) const {
    skip(mark);
    return byteAt(mark.byte) == static_cast<unsigned char>(c);
  }

  // term = "(" expression ")" | "[" expression-list "]" | "true" | "false" | bytes-const | int-const
  //      | call | method-call | variable
  ExprNode term() {
    checkStack();
    Mark start = at_;
    unsigned char first = next();
    if (first == '(') {
      endToken(plus(at_, 1));
      ExprNode inner = expression();
      expect(')');
      return inner;
    }
    if (first == '[') {
      endToken(plus(at_, 1));
      return make<E>(E::ArrayConst{expressionList(']'), range(start)});
    }
    if (first == 't' && acceptKeyword(Keyword::True)) return make<E>(E::BoolConst{true, range(start)});
    if (first == 'f' && acceptKeyword(Keyword::False)) return make<E>(E::BoolConst{false, range(start)});
    if (first == 'b' && byteAt(at_.byte + 1) == '\'') return bytesConst();
    if (first == '+' || first == '-' || isDecimalDigit(first)) return intConst();
    return namedTerm();
  }

  // call = name "(" expression-list ")"
  // method-call = ( "this" | name ) "." name "(" expression-list ")"
  // variable = "this" "." name | name "." name | name
  ExprNode namedTerm() {
    Mark start = at_;
    Mark nameEnd;
    std::string_view name = identifierAt(at_, nameEnd);
    if (name.empty()) return thisTerm(start);
    // One skip after the name serves every choice below.
    Mark afterName = skipped(nameEnd);
    unsigned char following = byteAt(afterName.byte);
    if (following == '(') {
      // A function is mostly called again and again, so the last one is kept interned.
      if (name != lastCallee_) lastCallee_ = InternedText(name);
      InternedText function = lastCallee_;  // the arguments may call others
      endTokenBefore(nameEnd, afterName);
      return make<E>(E::Call{function, argumentList(), range(start)});
    }
    // The receiver "this" is its four letters as plain text, even at the start of a longer name,
    // where a name character follows it: no method call then.
    if (following == '.' && !textAt(at_.byte, wordOf(Keyword::This)) && isMethodCall(nameEnd)) {
      return methodCall(start, nameEnd, false);
    }
    // A name that is not reserved is no "this", so the variable is the name or the name qualified.
    endTokenBefore(nameEnd, afterName);
    if (following == '.') return make<E>(E::Var{dottedName(start), range(start)});
    return make<E>(E::Var{std::string(name), range(start)});
  }

  // A term that begins with no name that is not reserved: "this" "." name as a variable or a method
  // call; anything else gives up, through the variable name.
  ExprNode thisTerm(const Mark& start) {
    constexpr std::size_t thisSize = wordOf(Keyword::This).size();
    if (!textAt(at_.byte, wordOf(Keyword::This))) return make<E>(E::Var{variableName(), range(start)});
    // A longer name would not be reserved and so have been read: the word here is "this" itself.
    Mark thisEnd = plus(at_, thisSize);
    Mark dot = skipped(thisEnd);
    if (byteAt(dot.byte) != '.') return make<E>(E::Var{variableName(), range(start)});
    Mark member = skipped(plus(dot, 1));
    Mark memberEnd;
    std::string_view memberName = identifierAt(member, memberEnd);
    if (memberName.empty()) giveUp();
    Mark afterMember = skipped(memberEnd);
    if (byteAt(afterMember.byte) == '(') return methodCall(start, thisEnd, true);
    endTokenBefore(memberEnd, afterMember);
    return make<E>(E::Var{joinedName(start, thisEnd, member, memberEnd), range(start)});
  }

  // receiver "." name argument-list, from `start`, the receiver ending at `receiverEnd`.
  ExprNode methodCall(const Mark& start, const Mark& receiverEnd, bool thisReceiver) {
    std::string receiver(textBetween(at_, receiverEnd));
    endToken(receiverEnd);
    expect('.');
    std::string method = expectName();
    std::vector<ExprNode> arguments = argumentList();
    if (thisReceiver) {
      return make<E>(E::Call{qualifiedName(contractName_, method), std::move(arguments), range(start)});
    }
    return make<E>(E::Dispatch{std::move(receiver), std::move(method), std::move(arguments), range(start)});
  }

  // qualifier "." name, read on after the qualifier, which begins at `from`, with the "." next. Its
  // text is the source's where nothing stands between the parts.
  std::string dottedName(const Mark& from) {
    Mark qualifierEnd = lastEnd_;
    endToken(plus(at_, 1));
    Mark nameStart = at_;
    Mark nameEnd;
    if (identifierAt(nameStart, nameEnd).empty()) giveUp();
    endToken(nameEnd);
    return joinedName(from, qualifierEnd, nameStart, nameEnd);
  }

  // The qualified name of the qualifier from `from` to `qualifierEnd` and the name from `nameStart`
  // to `nameEnd`: the source's text where the "." stands between them alone.
  std::string joinedName(const Mark& from, const Mark& qualifierEnd, const Mark& nameStart, const Mark& nameEnd) const {
    if (nameStart.byte == qualifierEnd.byte + 1) return std::string(textBetween(from, nameEnd));
    std::string_view qualifier = textBetween(from, qualifierEnd);
    std::string_view name = textBetween(nameStart, nameEnd);
    std::string dotted;
    dotted.reserve(qualifier.size() + 1 + name.size());
    dotted.append(qualifier).append(1, '.').append(name);
    return dotted;
  }

  // Whether "." name "(" follows `mark`, each after the skip.
  bool isMethodCall(Mark mark) const {
    skip(mark);
    if (byteAt(mark.byte) != '.') return false;
    mark = plus(mark, 1);
    skip(mark);
    Mark end;
    return !identifierAt(mark, end).empty() && followedBy(end, '(');
  }

  // argument-list = "(" expression-list ")"
  std::vector<ExprNode> argumentList() {
    expect('(');
    return expressionList(')');
  }

  // variable-name = "this" "." name | name "." name | name
  std::string variableName() {
    Mark start = at_;
    if (thisDotNext()) {
      endToken(plus(at_, wordOf(Keyword::This).size()));
      return dottedName(start);
    }
    std::string qualifier = expectName();
    if (next() != '.') return qualifier;
    return dottedName(start);
  }

  // ---- Statements ----

  // statement = declaration | new-statement | assignment | require | exit | if | block | loop | "***"
  StmtNode statement() {
    checkStack();
    Mark start = at_;
    if (typeAt() != nullptr || keywordAt(at_, Keyword::Auto)) return declaration(start);
    Mark firstEnd;
    std::string_view first = nameAt(at_, firstEnd);
    std::size_t firstRow = first.empty() ? notReserved : reservedRow(first);
    bool firstIsName = !first.empty() && firstRow == notReserved;
    if (firstIsName) {
      Mark second = firstEnd;
      skip(second);
      Mark secondEnd;
      if (!identifierAt(second, secondEnd).empty()) return newStatement(start);
    }
    // A variable name begins here: "this" "." or a name that is not reserved ("this_" is one).
    if (firstIsName || thisDotNext()) return assignment(start);
    // A name here is a reserved word, which has no "_": a keyword comes next exactly where it is that name.
    static_assert(reservedRowOf(Keyword::Require) != notReserved && reservedRowOf(Keyword::Exit) != notReserved &&
                  reservedRowOf(Keyword::If) != notReserved && reservedRowOf(Keyword::Loop) != notReserved);
    auto acceptWord = [&](Keyword word) {
      if (firstRow != reservedRowOf(word)) return false;
      endToken(firstEnd);
      return true;
    };
    if (acceptWord(Keyword::Require)) {
      ExprNode condition = parenthesised();
      expect(';');
      return make<St>(St::Require{std::move(condition), range(start)});
    }
    if (acceptWord(Keyword::Exit)) {
      ExprNode status = parenthesised();
      expect(';');
      return make<St>(St::Exit{std::move(status), range(start)});
    }
    if (acceptWord(Keyword::If)) return ifStatement(start);
    if (accept('{')) {
      std::vector<StmtNode> statements;
      while (!accept('}')) statements.push_back(statement());
      return make<St>(St::Block{std::move(statements), range(start)});
    }
    if (acceptWord(Keyword::Loop)) {
      expect('(');
      ExprNode count = intConst();
      expect(')');
      StmtNode body = statement();
      return make<St>(St::Loop{std::move(count), std::move(body), range(start)});
    }
    if (textAt(at_.byte, "***")) {
      Mark end = plus(at_, 3);
      while (byteAt(end.byte) == '*') end = plus(end, 1);
      endToken(end);
      return make<St>(St::CodeSeparator{range(start)});
    }
    giveUp();
  }

  // Whether the keyword "this" and "." come next.
  bool thisDotNext() const { return keywordAt(at_, Keyword::This) && followedBy(plus(at_, wordOf(Keyword::This).size()), '.'); }

  // "(" expression ")"
  ExprNode parenthesised() {
    expect('(');
    ExprNode inner = expression();
    expect(')');
    return inner;
  }

  // declared-type = type "[" integer-literal "]" | type
  Type declaredType() {
    Type element = expectType();
    if (!accept('[')) return element;
    mpz_class size = integerLiteral();
    expect(']');
    return arrayType(std::move(element), std::move(size));
  }

  // declaration-core = ( declared-type | "auto" ) name "=" expression ";"
  struct DeclarationCore {
    Type type;
    std::string name;
    ExprNode init;
  };
  DeclarationCore declarationCore() {
    Type type = acceptKeyword(Keyword::Auto) ? Type(Type::Void{}) : declaredType();
    std::string name = expectName();
    expect('=');
    ExprNode init = expression();
    expect(';');
    return DeclarationCore{std::move(type), std::move(name), std::move(init)};
  }

  StmtNode declaration(const Mark& start) {
    DeclarationCore core = declarationCore();
    return make<St>(St::Declare{std::move(core.type), std::move(core.name), std::move(core.init), range(start)});
  }

  // new-statement = name name "=" "new" name argument-list ";"
  StmtNode newStatement(const Mark& start) {
    std::string contract = expectName();
    std::string object = expectName();
    expect('=');
    expectKeyword(Keyword::New);
    std::string created = expectName();
    std::vector<ExprNode> arguments = argumentList();
    expect(';');
    return make<St>(St::New{Type(Type::ContractClass{std::move(contract)}), std::move(object),
                             Type(Type::ContractClass{std::move(created)}), std::move(arguments), range(start)});
  }

  // assignment = variable-name [ "[" integer-literal "]" ] "=" expression ";"
  StmtNode assignment(const Mark& start) {
    std::string target = variableName();
    std::optional<mpz_class> index;
    if (accept('[')) {
      index = integerLiteral();
      expect(']');
    }
    expect('=');
    ExprNode value = expression();
    expect(';');
    return make<St>(St::Assign{std::move(target), std::move(index), std::move(value), range(start)});
  }

  // if-statement = "if" "(" expression ")" statement [ "else" statement ]
  StmtNode ifStatement(const Mark& start) {
    ExprNode condition = parenthesised();
    StmtNode whenTrue = statement();
    StmtNode whenFalse;
    Mark elseStart = at_;
    if (acceptKeyword(Keyword::Else)) {
      StmtNode inner = statement();
      whenFalse = make<St>(St::Block{{std::move(inner)}, range(elseStart)});
    }
    return make<St>(St::If{std::move(condition), std::move(whenTrue), std::move(whenFalse), range(start)});
  }

  // ---- Declarations ----

  // import = "import" string-literal ";"
  std::string importDecl() {
    expectKeyword(Keyword::Import);
    std::string path = stringLiteral();
    expect(';');
    return path;
  }

  // param = declared-type name
  ParamNode param() {
    Mark start = at_;
    Type type = declaredType();
    std::string name = expectName();
    return make<Param<SourceRange>>(Param<SourceRange>{std::move(type), std::move(name), range(start)});
  }

  // parameter-list = [ param { "," param } ] ")"
  std::vector<ParamNode> parameterList() {
    std::vector<ParamNode> params;
    if (typeAt() != nullptr) {
      do {
        params.push_back(param());
      } while (accept(','));
    }
    expect(')');
    return params;
  }

  // contract = "contract" name "{" { param ";" } { static-property } [ constructor ] { function } "}"
  ContractPtr<SourceRange> contract() {
    Mark start = at_;
    expectKeyword(Keyword::Contract);
    std::string name = expectName();
    contractName_ = name;
    expect('{');
    std::vector<ParamNode> properties;
    while (typeAt() != nullptr) {
      properties.push_back(param());
      expect(';');
    }
    std::vector<StaticPtr<SourceRange>> statics;
    while (keywordAt(at_, Keyword::Static)) {
      Mark afterWord = plus(at_, wordOf(Keyword::Static).size());
      skip(afterWord);
      if (keywordAt(afterWord, Keyword::Function)) break;
      Mark staticStart = at_;
      endToken(plus(at_, wordOf(Keyword::Static).size()));
      DeclarationCore core = declarationCore();
      statics.push_back(make<Static<SourceRange>>(Static<SourceRange>{std::move(core.type), std::move(core.name), std::move(core.init),
                                                  range(staticStart)}));
    }
    ConstructorPtr<SourceRange> constructor;
    if (keywordAt(at_, Keyword::Constructor)) constructor = constructorDecl();
    std::vector<FunctionPtr<SourceRange>> functions;
    while (true) {
      if (acceptKeyword(Keyword::Public)) {
        functions.push_back(function(Visibility::Public, false));
      } else if (acceptKeyword(Keyword::Static)) {
        functions.push_back(function(Visibility::Private, true));
      } else if (keywordAt(at_, Keyword::Function)) {
        functions.push_back(function(Visibility::Private, false));
      } else {
        break;
      }
    }
    expect('}');
    contractName_.clear();
    return make<Contract<SourceRange>>(Contract<SourceRange>{std::move(name), std::move(properties), std::move(statics),
                                       std::move(constructor), std::move(functions), range(start)});
  }

  // constructor = "constructor" "(" parameter-list ")" "{" { statement } "}"
  ConstructorPtr<SourceRange> constructorDecl() {
    Mark start = at_;
    expectKeyword(Keyword::Constructor);
    expect('(');
    std::vector<ParamNode> params = parameterList();
    expect('{');
    std::vector<StmtNode> body;
    while (!accept('}')) body.push_back(statement());
    return make<Constructor<SourceRange>>(Constructor<SourceRange>{std::move(params), std::move(body), range(start)});
  }

  // function(V) = "function" name "(" parameter-list ")" [ ":" type ] "{" function-body(V)
  FunctionPtr<SourceRange> function(Visibility visibility, bool isStatic) {
    Mark start = at_;
    expectKeyword(Keyword::Function);
    std::string name = expectName();
    expect('(');
    std::vector<ParamNode> params = parameterList();
    Type returnType = Type::Bool{};
    if (visibility == Visibility::Private) {
      expect(':');
      returnType = expectType();
    }
    expect('{');
    BodyNode body = keywordAt(at_, Keyword::Asm) ? asmBody() : regularBody(visibility);
    return make<Function<SourceRange>>(Function<SourceRange>{contractName_ + "." + name, std::move(params), std::move(returnType),
                                       std::move(body), visibility, isStatic, range(start)});
  }

  // regular-body(Public) = statement { statement } "}"
  // regular-body(Private) = { statement } "return" expression ";" "}"
  BodyNode regularBody(Visibility visibility) {
    // Shared by every public body, so kept out of any one parse's arena.
    static const ExprNode constantTrue = std::make_shared<const E>(E::BoolConst{true, defaultRange});
    using Body = FuncBody<SourceRange>;
    std::vector<StmtNode> statements;
    if (visibility == Visibility::Public) {
      do {
        statements.push_back(statement());
      } while (!accept('}'));
      return make<Body>(Body::RegularBody{std::move(statements), constantTrue});
    }
    while (!acceptKeyword(Keyword::Return)) statements.push_back(statement());
    ExprNode returned = expression();
    expect(';');
    expect('}');
    return make<Body>(Body::RegularBody{std::move(statements), std::move(returned)});
  }

  // asm-body = "asm" "{" { "$" name | hex-byte { hex-byte } | "op_" word } "}" "}"
  BodyNode asmBody() {
    using A = Asm<SourceRange>;
    expectKeyword(Keyword::Asm);
    expect('{');
    std::vector<AsmPtr<SourceRange>> items;
    while (true) {
      Mark start = at_;
      unsigned char first = next();
      if (first == '$') {
        at_ = plus(at_, 1);
        std::string name = expectName();
        items.push_back(make<A>(A::CtorVar{std::move(name), range(start)}));
      } else if (isHexDigit(first)) {
        std::vector<std::uint8_t> bytes;
        Mark mark = at_;
        while (isHexDigit(byteAt(mark.byte))) bytes.push_back(hexByte(mark));
        endToken(mark);
        items.push_back(make<A>(A::Operand{std::move(bytes), range(start)}));
      } else if ((first | 0x20) == 'o' && (byteAt(at_.byte + 1) | 0x20) == 'p' && byteAt(at_.byte + 2) == '_') {
        Mark end = plus(at_, 3);
        while (isAlphaNumAt(end.byte)) step(end);
        if (end.byte == at_.byte + 3) giveUp();
        std::string name(textBetween(at_, end));
        endToken(end);
        items.push_back(make<A>(A::Operator{std::move(name), range(start)}));
      } else if (first >= 0x80) {
        giveUp();  // a character that folds to "o" would begin an opcode
      } else {
        break;
      }
    }
    expect('}');
    expect('}');
    return make<FuncBody<SourceRange>>(FuncBody<SourceRange>::AsmBody{std::move(items)});
  }
  StackLimit stackLimit_;
  std::string contractName_;
  InternedText lastCallee_;
  NodeArena* arena_;  // where the nodes go; each node holds it
};

}  // namespace

std::optional<ProgramPtr<SourceRange>> parseProgramFast(const std::string& sourceName, std::string_view text) {
  try {
    return FastReader(sourceName, text).program();
  } catch (const GiveUp&) {
    return std::nullopt;
  }
}

}  // namespace tarnex
