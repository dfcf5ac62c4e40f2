/*
 * Turns face lists into JSON text and reads them back. On the way in, the file's text goes through
 * JsonParser, which builds a tree of JsonValue nodes, and parseFaceListJson then checks that tree
 * and copies its faces into a FaceListFile. Faces given as frame rectangles stay as written there
 * until faceListForRotation converts them, because the conversion needs the frame's rotation. A
 * failure at any step leaves its reason in the error string, and readFaceListJson puts the file
 * name in front.
 */
#include "face_list_json.h"

#include <errno.h>
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "detect/face_list_mapping.h"
#include "frame_io.h"

namespace {

// One node of the parsed tree; type says which of the other fields mean anything. Strings and
// booleans keep only their type, since no caller needs their value.
struct JsonValue {
    enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
    double number = 0;
    bool integral = false;  // a number written without fraction or exponent
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // Linear search in file order, so of duplicate names the first wins: {"x":1,"x":2} gives 1. A
    // null pointer means the name is absent; a member written as null still gives a node.
    const JsonValue* member(const char* key) const {
        for (const auto& m : members)
            if (m.first == key) return &m.second;
        return nullptr;
    }
};

// Recursive descent over RFC 8259 JSON.
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : m_text(text) {}

    bool parseDocument(JsonValue& out) {
        skipSpace();
        if (!parseValue(out, 0)) return false;
        skipSpace();
        if (m_pos != m_text.size()) return fail("unexpected text after the end of the JSON value");
        return true;
    }

    // "line L, column C: reason".
    std::string where() const {
        int line = 1, column = 1;
        for (size_t i = 0; i < m_failPos && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + m_reason;
    }

private:
    // Bounds the recursion so that deeply nested input cannot exhaust the stack. The outermost
    // value has depth 0, so 65 nested arrays parse and the 66th is refused.
    static constexpr int kMaxDepth = 64;

    // Records the current position, so call it before moving past the offending text. Callers up
    // the chain just pass the false on, which keeps the innermost reason.
    bool fail(const std::string& reason) {
        m_reason = reason;
        m_failPos = m_pos;
        return false;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The '\0' at the end matches no JSON syntax, so the scanning loops stop there without a
    // bounds check of their own.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_pos;
    }
    bool literal(const char* word) {
        size_t n = strlen(word);
        // compare clips at the end of the text, so a cut-off "tru" is a plain mismatch. The
        // position has not moved yet, and the error points at the start of the word.
        if (m_text.compare(m_pos, n, word) != 0) return fail(std::string("expected '") + word + "'");
        m_pos += n;
        return true;
    }

    bool parseValue(JsonValue& v, int depth) {
        if (depth > kMaxDepth) return fail("nested too deeply");
        if (atEnd()) return fail("the text ends where a value should start");
        char c = peek();
        if (c == '{') return parseObject(v, depth);
        if (c == '[') return parseArray(v, depth);
        if (c == '"') {
            v.type = JsonValue::kString;
            // A string used as a value is checked for syntax and then dropped.
            std::string ignored;
            return parseString(ignored);
        }
        if (c == 't' || c == 'f') {
            v.type = JsonValue::kBool;
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v.type = JsonValue::kNull;
            return literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) return parseNumber(v);
        return fail(std::string("unexpected character '") + c + "'");
    }

    bool parseObject(JsonValue& v, int depth) {
        v.type = JsonValue::kObject;
        ++m_pos;  // {
        skipSpace();
        if (peek() == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipSpace();
            // Also reached after a comma, which is why a trailing comma as in {"a":1,} is an
            // error.
            if (peek() != '"') return fail(atEnd() ? "the text ends inside an object" : "expected a member name in quotes");
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (peek() != ':') return fail("expected ':' after a member name");
            ++m_pos;
            skipSpace();
            JsonValue member;
            if (!parseValue(member, depth + 1)) return false;
            v.members.emplace_back(key, std::move(member));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            return fail(atEnd() ? "the text ends inside an object" : "expected ',' or '}'");
        }
    }

    bool parseArray(JsonValue& v, int depth) {
        v.type = JsonValue::kArray;
        ++m_pos;  // [
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipSpace();
            JsonValue item;
            // After a comma a value must follow, so [1,] fails here on the closing bracket.
            if (!parseValue(item, depth + 1)) return false;
            v.items.push_back(std::move(item));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            return fail(atEnd() ? "the text ends inside an array" : "expected ',' or ']'");
        }
    }

    // Keeps escapes other than \" and \\ as written; only member names are read.
    bool parseString(std::string& out) {
        ++m_pos;  // opening quote
        while (!atEnd()) {
            char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            // The cast keeps UTF-8 bytes from 0x80 up out of this test where char is signed.
            if ((unsigned char)c < 0x20) return fail("control character inside a string");
            if (c == '\\') {
                ++m_pos;
                char e = peek();
                if (e == 'u') {
                    // m_pos is on the u here. The four digits are only checked, not decoded, and
                    // the append starts one back to take the backslash too, so a name written with
                    // such an escape does not match its plain spelling.
                    for (int k = 1; k <= 4; ++k) {
                        char h = m_pos + k < m_text.size() ? m_text[m_pos + k] : '\0';
                        if (!isxdigit((unsigned char)h)) return fail("bad \\u escape");
                    }
                    out.append(m_text, m_pos - 1, 6);
                    m_pos += 5;
                    continue;
                }
                // The test of e comes first because strchr finds the terminating '\0' as well,
                // which would let a text ending after the backslash through.
                if (!e || !strchr("\"\\/bfnrt", e)) return fail("bad escape in a string");
                // The other short escapes leave a '?', which occurs in none of the names looked up
                // here.
                out.push_back(e == '"' || e == '\\' ? e : '?');
                ++m_pos;
                continue;
            }
            out.push_back(c);
            ++m_pos;
        }
        return fail("the text ends inside a string");
    }

    bool parseNumber(JsonValue& v) {
        const size_t start = m_pos;
        bool integral = true;
        if (peek() == '-') ++m_pos;
        // A leading zero ends the integer part: in 012 the number is 0, and the caller then
        // rejects the leftover 12.
        if (peek() == '0') {
            ++m_pos;
        } else if (peek() >= '1' && peek() <= '9') {
            while (isdigit((unsigned char)peek())) ++m_pos;
        } else {
            return fail("expected a digit");
        }
        if (peek() == '.') {
            integral = false;
            ++m_pos;
            if (!isdigit((unsigned char)peek())) return fail("expected a digit after '.'");
            while (isdigit((unsigned char)peek())) ++m_pos;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++m_pos;
            if (peek() == '+' || peek() == '-') ++m_pos;
            if (!isdigit((unsigned char)peek())) return fail("expected a digit in the exponent");
            while (isdigit((unsigned char)peek())) ++m_pos;
        }
        v.type = JsonValue::kNumber;
        v.integral = integral;
        // The syntax has been checked by now, and strtod gets just that stretch of text, so it
        // cannot read on into what follows.
        v.number = strtod(m_text.substr(start, m_pos - start).c_str(), nullptr);
        return true;
    }

    const std::string& m_text;
    size_t m_pos = 0;
    size_t m_failPos = 0;
    std::string m_reason;
};

// Accepts only numbers written as integers, so 1.0 and 1e2 are refused. The range is tested before
// the cast because converting an out-of-range double to int is undefined; out is left alone on
// failure.
bool int32Of(const JsonValue* v, int& out) {
    if (v == nullptr || v->type != JsonValue::kNumber || !v->integral) return false;
    if (v->number < -2147483648.0 || v->number > 2147483647.0) return false;
    out = (int)v->number;
    return true;
}

// A face as x, y, w, h members, or as a "rect" array of four integers.
bool faceOf(const JsonValue& f, SFaceRect& r, bool& frameRect) {
    if (f.type != JsonValue::kObject) return false;
    const JsonValue* rect = f.member("rect");
    // A "rect" decides the form by its mere presence: if it is malformed the face fails, even when
    // valid x, y, w and h stand beside it.
    frameRect = rect != nullptr;
    if (frameRect)
        return rect->type == JsonValue::kArray && rect->items.size() == 4 && int32Of(&rect->items[0], r.x) &&
               int32Of(&rect->items[1], r.y) && int32Of(&rect->items[2], r.width) && int32Of(&rect->items[3], r.height);
    return int32Of(f.member("x"), r.x) && int32Of(f.member("y"), r.y) && int32Of(f.member("w"), r.width) &&
           int32Of(f.member("h"), r.height);
}

}  // namespace

SFaceList faceListForRotation(const FaceListFile& file, int rotation) {
    SFaceList list = file.list;
    for (int i = 0; i < list.count; ++i) {
        // Entries already in the interface's form pass through unchanged, so one list may mix both
        // forms.
        if (!file.frameRect[i]) continue;
        const SFaceRect& r = file.list.faces[i];
        list.faces[i] = faceListEntryOfFrameRect(cv::Rect(r.x, r.y, r.width, r.height), rotation);
    }
    return list;
}

std::string faceListJson(const _tag_utils_IMAGEINFO& frame, const SFaceList& list) {
    std::ostringstream os;
    os << "{\"width\":" << frame.u32Width << ",\"height\":" << frame.u32Height << ",\"rotation\":"
       << frame.u32Rotation << ",\"faces\":[";
    for (int i = 0; i < list.count; ++i) {
        const SFaceRect& r = list.faces[i];
        os << (i ? "," : "") << "{\"x\":" << r.x << ",\"y\":" << r.y << ",\"w\":" << r.width << ",\"h\":" << r.height
           << "}";
    }
    os << "]}";
    return os.str();
}

bool parseFaceListJson(const std::string& text, FaceListFile& out, std::string& error) {
    JsonValue doc;
    JsonParser parser(text);
    if (!parser.parseDocument(doc)) {
        error = "malformed JSON at " + parser.where();
        return false;
    }
    if (doc.type != JsonValue::kObject) {
        error = "the JSON is not an object with a \"faces\" array";
        return false;
    }
    // Clears what an earlier parse left and puts width, height and rotation back to -1, the value
    // that marks them as not given.
    out = FaceListFile();
    const char* keys[3] = {"width", "height", "rotation"};
    int* fields[3] = {&out.width, &out.height, &out.rotation};
    for (int k = 0; k < 3; ++k) {
        const JsonValue* v = doc.member(keys[k]);
        // Absent is fine, but a member that is present must be an integer; even null is refused.
        if (v != nullptr && !int32Of(v, *fields[k])) {
            error = std::string("\"") + keys[k] + "\" is not an integer";
            return false;
        }
    }
    const JsonValue* faces = doc.member("faces");
    if (faces == nullptr || faces->type != JsonValue::kArray) {
        error = "no \"faces\" array";
        return false;
    }
    // Must come before the loop, which writes into arrays of exactly this capacity.
    if (faces->items.size() > (size_t)QRN_FACELIST_CAPACITY) {
        error = "more than " + std::to_string(QRN_FACELIST_CAPACITY) + " faces";
        return false;
    }
    for (size_t i = 0; i < faces->items.size(); ++i) {
        const JsonValue& f = faces->items[i];
        SFaceRect& r = out.list.faces[i];
        // Messages count faces from 1, the array from 0.
        const std::string which = "face " + std::to_string(i + 1);
        if (!faceOf(f, r, out.frameRect[i])) {
            error = which + " needs integer \"x\", \"y\", \"w\" and \"h\", or a \"rect\" of four integers";
            return false;
        }
        if (r.width < 1 || r.height < 1) {
            error = which + " has a width or height below 1";
            return false;
        }
        // A frame rectangle becomes an entry through its far corners.
        if (out.frameRect[i] && ((int64_t)r.x + r.width > INT32_MAX || (int64_t)r.y + r.height > INT32_MAX)) {
            // The sums are made in 64 bits so that they cannot overflow themselves: x 2147483000
            // with width 1000 gives 2147484000 and is refused.
            error = which + " has a \"rect\" that reaches past 2147483647";
            return false;
        }
    }
    // Set only once every face has passed its checks.
    out.list.count = (int)faces->items.size();
    return true;
}

bool readFaceListJson(const std::string& path, FaceListFile& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read face list '" + path + "': " + strerror(errno);
        return false;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    if (in.bad()) {
        error = "cannot read face list '" + path + "': " + strerror(errno);
        return false;
    }
    if (!parseFaceListJson(buf.str(), out, error)) {
        error = "face list '" + path + "': " + error;
        return false;
    }
    return true;
}
