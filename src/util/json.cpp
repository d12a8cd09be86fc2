#include "util/json.h"

#include <stdexcept>
#include <string>

namespace billing {
namespace {

// The library's own tree builder with a depth count in front of it. Its parser
// keeps its own stack, so only the tree (and what later copies it) could grow
// without bound; stopping here refuses a deep text at the cost of reading
// kMaxJsonDepth brackets.
class DepthLimitedBuilder {
public:
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

    explicit DepthLimitedBuilder(Json& result) : builder_(result, true) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool key(Json::string_t& value) { return builder_.key(value); }

    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return builder_.parse_error(position, token, error);
    }

private:
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        tooDeep_ = true;
        return false;
    }

    Builder builder_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

Json parseJson(std::string_view text) {
    Json result;
    DepthLimitedBuilder builder(result);
    // Malformed text throws from inside; a false return is the depth stop.
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false)) {
        if (builder.tooDeep()) throw std::runtime_error(std::string(kJsonTooDeepMessage));
        throw std::logic_error("JSON parser stopped without a reason");
    }
    return result;
}

}  // namespace billing
