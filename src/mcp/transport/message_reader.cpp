#include "mcp/transport/message_reader.h"

#include "base/utf8.h"

namespace vexlo {
namespace {

// The binary subtype of the cut mark.
constexpr std::uint64_t cut_subtype = 0x6375;  // "cu"

using DomReader = nlohmann::detail::json_sax_dom_parser<json>;

// The library's reader building the value with everything that starts at the
// nesting limit replaced by the cut mark (its contents read and dropped), and
// noting the top-level "id" and whether a top-level "method" came.
class CuttingReader : public DomReader {
 public:
  explicit CuttingReader(json& value) : DomReader(value, /*allow_exceptions_=*/false) {}

  bool null() { return skipping_ > 0 || note(DomReader::null()); }
  bool boolean(bool v) { return skipping_ > 0 || note(DomReader::boolean(v)); }
  bool number_integer(json::number_integer_t v) {
    if (skipping_ > 0) return true;
    if (at_id_) id = v;
    return note(DomReader::number_integer(v));
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (skipping_ > 0) return true;
    if (at_id_) id = v;
    return note(DomReader::number_unsigned(v));
  }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return skipping_ > 0 || note(DomReader::number_float(v, s));
  }
  bool string(json::string_t& v) {
    if (skipping_ > 0) return true;
    if (at_id_) id = v;
    return note(DomReader::string(v));
  }
  bool key(json::string_t& v) {
    if (skipping_ > 0) return true;
    if (depth_ == 1) {
      at_id_ = v == "id";
      has_method = has_method || v == "method";
    }
    return DomReader::key(v);
  }
  bool start_object(std::size_t n) { return !open() || DomReader::start_object(n); }
  bool start_array(std::size_t n) { return !open() || DomReader::start_array(n); }
  bool end_object() { return !close() || DomReader::end_object(); }
  bool end_array() { return !close() || DomReader::end_array(); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    if (!failure) {
      failure = std::string(ex.what());
      if (const auto end = failure->find("] "); failure->starts_with("[json.exception.") && end != std::string::npos) {
        failure->erase(0, end + 2);
      }
    }
    return DomReader::parse_error(position, token, ex);
  }

  std::optional<json> id;
  bool has_method = false;
  bool top_object = false;
  std::optional<std::string> failure;

 private:
  bool note(bool ok) {
    at_id_ = false;
    return ok;
  }
  // Whether the opening goes into the value: not within a part left out,
  // nor where one starts (which is read as the cut mark).
  bool open() {
    at_id_ = false;
    if (skipping_ > 0) {
      ++skipping_;
      return false;
    }
    if (depth_ + 1 >= max_json_depth) {
      skipping_ = 1;
      json::binary_t mark({}, cut_subtype);
      DomReader::binary(mark);
      return false;
    }
    if (depth_ == 0) top_object = true;
    ++depth_;
    return true;
  }
  // Whether the closing goes into the value.
  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return false;
    }
    --depth_;
    return true;
  }

  int depth_ = 0;
  int skipping_ = 0;
  bool at_id_ = false;
};

}  // namespace

json cut_mark() { return json::binary({}, cut_subtype); }

bool holds_cut(const json& value) {
  if (value.is_binary()) return value.get_binary().has_subtype() && value.get_binary().subtype() == cut_subtype;
  if (!value.is_structured()) return false;
  for (const auto& part : value) {
    if (holds_cut(part)) return true;
  }
  return false;
}

json unreadable_answer(const json& id, std::string_view cause) {
  return json{
      {"jsonrpc", "2.0"},
      {"id", id},
      {"error", {{"code", parse_error_code}, {"message", "the answer could not be read: " + std::string(cause)}}}};
}

namespace {

bool is_answer(const json& message) {
  return message.is_object() && message.contains("id") && !message.contains("method");
}

}  // namespace

void deliver_read_message(ReadMessage read, const InboundHandler& inbound, const std::function<void()>& ignored) {
  if (!read.value) {
    ignored();
    if (read.answer_id) inbound(InboundMessage{unreadable_answer(*read.answer_id, read.error)});
    return;
  }
  bool left = false;
  const auto deliver = [&](json& message) {
    if (!is_answer(message) && holds_cut(message)) {
      left = true;
      return;
    }
    inbound(InboundMessage{std::move(message)});
  };
  if (read.value->is_array()) {
    for (auto& element : *read.value) deliver(element);
  } else {
    deliver(*read.value);
  }
  if (left) ignored();
}

ReadMessage read_message(std::string_view text) {
  std::string decoded;
  if (!is_valid_utf8(text)) {
    decoded = decode_utf8_lossy(text);
    text = decoded;
  }
  ReadMessage out;
  if (auto value = parse_json(text)) {
    out.value = std::move(*value);
    return out;
  }
  // The quick reading refused it: read it again part by part, to keep what
  // can be kept and learn why the rest cannot.
  if (text.find('\0') != std::string_view::npos) {
    out.error = "the text holds a NUL byte";
    return out;
  }
  json value;
  CuttingReader reader(value);
  json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/false);
  if (!reader.failure) {
    out.value = std::move(value);
    return out;
  }
  out.error = std::move(*reader.failure);
  if (reader.top_object && reader.id && !reader.has_method) out.answer_id = std::move(reader.id);
  return out;
}

}  // namespace vexlo
