// Parser and parseFragment: the tokenizer feeding the tree builder.
#include "reporow/html/parser.h"

#include <utility>

#include "reporow/html/tokenizer.h"
#include "tree_builder.h"

namespace reporow::html {

namespace detail {

// Joins the tokenizer and the tree builder in both directions: input goes to the tokenizer, which
// is built with the builder as the receiver of its tokens, while the builder switches or stops the
// tokenizer through this adapter. Parser takes input in chunks until finish(), and parseFragment
// runs the same pair once over a whole string. Both end by taking the document from the builder.
class TokenizerAdapter final : public TokenizerControl {
 public:
  explicit TokenizerAdapter(Tokenizer& tokenizer) : tokenizer_(tokenizer) {}
  void switchTo(TokenizerState state) override { tokenizer_.switchTo(state); }
  void stop() override { tokenizer_.stop(); }

 private:
  Tokenizer& tokenizer_;
};

struct ParserImpl {
  explicit ParserImpl(ParserOptions options)
      : builder(std::move(options)), tokenizer(builder), control(tokenizer) {
    // The builder gets the address of a member, so this object must stay where it was constructed.
    builder.setTokenizer(&control);
  }
  TreeBuilder builder;
  Tokenizer tokenizer;
  TokenizerAdapter control;
  bool finished = false;
};
}  // namespace detail

Parser::Parser(ParserOptions options)
    : impl_(std::make_unique<detail::ParserImpl>(std::move(options))) {}
Parser::~Parser() = default;

void Parser::feed(std::string_view chunk) {
  if (!impl_->finished && !impl_->builder.stoppedAtTitle()) impl_->tokenizer.feed(chunk);
}

bool Parser::stoppedAtTitle() const { return impl_->builder.stoppedAtTitle(); }

std::size_t Parser::bytesHeld() const { return impl_->builder.documentBytes(); }

Document Parser::finish() {
  // The tokenizer is told of the end of input once, however often this is called.
  if (!impl_->finished) {
    impl_->finished = true;
    impl_->tokenizer.finish();
  }
  return impl_->builder.takeDocument();
}

// 13.4 The HTML fragment parsing algorithm.
Document parseFragment(std::string_view input, Namespace contextNs, std::string_view contextName,
                       ParserOptions options) {
  options.stopAtSettledTitle = false;
  detail::ParserImpl impl(std::move(options));
  TokenizerState state = impl.builder.startFragment(contextNs, contextName);
  // Switched before the first byte is fed, because the context element decides how the input is
  // tokenized.
  if (state != TokenizerState::Data) impl.tokenizer.switchTo(state);
  impl.tokenizer.feed(input);
  impl.tokenizer.finish();
  return impl.builder.takeDocument();
}

}  // namespace reporow::html
