// docs/openapi.yaml against the running program: every documented operation's example is sent, and
// the answer's status, headers and body must be what the document says. The documented DataSnap
// methods and arguments must be those the program describes itself.
#include "ServiceHostFixture.h"

#include <yaml-cpp/yaml.h>

#include "config/ApiKeyFile.h"
#include "testing/WaitUntil.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

using nlohmann::json;

namespace {

// Converts a loaded YAML tree into JSON so the document can be walked and compared with answers;
// map keys become strings, and nodes that are neither map, sequence nor scalar become null.
json toJson(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        json out = json::object();
        for (const auto& item : node)
            out[item.first.as<std::string>()] = toJson(item.second);
        return out;
    }
    case YAML::NodeType::Sequence: {
        json out = json::array();
        for (const auto& item : node)
            out.push_back(toJson(item));
        return out;
    }
    case YAML::NodeType::Scalar: {
        const std::string text = node.as<std::string>();
        if (node.Tag() == "!") // quoted: always a text
            return text;
        if (text == "true" || text == "false")
            return text == "true";
        // Only unsigned digit strings become integers: "42" gives 42, while "-1" and "1.5" stay
        // text, as does any unquoted word other than true and false.
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
            return std::stoll(text);
        return text;
    }
    default:
        return nullptr;
    }
}

// The subset of JSON Schema the document uses: $ref, type, enum, pattern, required, properties,
// items, minItems, maxItems, anyOf. Returns what does not match, or empty.
struct Validator {
    // The whole converted document, so a $ref anywhere can be looked up from its root.
    const json& doc;

    // Follows $ref chains until it reaches a schema without one; "#/components/schemas/Name" drops
    // the leading '#' and the rest is read as a JSON pointer from the document's root.
    const json& resolve(const json& schema) const {
        if (!schema.contains("$ref"))
            return schema;
        const std::string ref = schema["$ref"]; // "#/components/schemas/Name"
        return resolve(doc.at(json::json_pointer(ref.substr(1))));
    }

    std::string check(const json& value, const json& schemaRef, const std::string& where) const {
        const json& schema = resolve(schemaRef);
        // anyOf passes on the first option that matches; if none does, the message joins each
        // option's reason with "; ". Other keys beside anyOf in the same schema are not looked at.
        if (schema.contains("anyOf")) {
            std::string all;
            for (const auto& option : schema["anyOf"]) {
                const std::string e = check(value, option, where);
                if (e.empty())
                    return {};
                all += e + "; ";
            }
            return where + ": none of anyOf: " + all;
        }
        if (schema.contains("type")) {
            const std::string type = schema["type"];
            // Numbers that are not integers, and null, satisfy none of the listed types.
            const bool ok =
                (type == "object" && value.is_object()) || (type == "array" && value.is_array()) ||
                (type == "string" && value.is_string()) || (type == "integer" && value.is_number_integer()) ||
                (type == "boolean" && value.is_boolean());
            if (!ok)
                return where + ": " + value.dump() + " is not of type " + type;
        }
        if (schema.contains("enum")) {
            bool found = false;
            for (const auto& v : schema["enum"])
                found = found || v == value;
            if (!found)
                return where + ": " + value.dump() + " not in " + schema["enum"].dump();
        }
        // regex_search finds the pattern anywhere in the text, so a pattern must anchor itself to
        // constrain the whole string.
        if (schema.contains("pattern") && value.is_string() &&
            !std::regex_search(value.get<std::string>(), std::regex(schema["pattern"].get<std::string>())))
            return where + ": " + value.dump() + " does not match " + schema["pattern"].dump();
        // Required names are checked before any property, and only properties that are present are
        // validated, so an optional field may be absent; fields the schema does not name are
        // accepted.
        if (value.is_object()) {
            for (const auto& name : schema.value("required", json::array()))
                if (!value.contains(name))
                    return where + ": missing " + name.dump();
            const json properties = schema.value("properties", json::object());
            for (const auto& [name, sub] : properties.items())
                if (value.contains(name))
                    if (auto e = check(value[name], sub, where + "." + name); !e.empty())
                        return e;
        }
        if (value.is_array()) {
            if (schema.contains("minItems") && value.size() < schema["minItems"].get<std::size_t>())
                return where + ": fewer items than " + schema["minItems"].dump();
            if (schema.contains("maxItems") && value.size() > schema["maxItems"].get<std::size_t>())
                return where + ": more items than " + schema["maxItems"].dump();
            // Each element is checked with the same items schema, its place growing as "where[0]",
            // "where[1]" and so on, and the first failure ends the check.
            if (schema.contains("items"))
                for (std::size_t i = 0; i < value.size(); ++i)
                    if (auto e = check(value[i], schema["items"], where + "[" + std::to_string(i) + "]");
                        !e.empty())
                        return e;
        }
        return {};
    }
};

// Keeps letters, digits, '-', '.', '_' and '~' and writes every other byte as %XX in upper-case
// hex: a space (0x20) becomes "%20", '/' becomes "%2F", and each byte of a multi-byte UTF-8
// character is encoded on its own.
std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct OpenApi : velmar::testing::ServiceHostFixture {
    // The document is loaded when the fixture is built, from the path the build supplies.
    json doc = toJson(YAML::LoadFile(VELMAR_OPENAPI_PATH));
    Validator validator{doc};

    // One request per documented operation: path is the document's key with its placeholders,
    // target the same path with them filled, and operation points into doc, which must outlive the
    // Call.
    struct Call {
        std::string path;
        std::string method;
        std::string target;
        std::string body;
        const json* operation;
    };
    // Each documented operation with the request its examples make.
    std::vector<Call> calls() const {
        std::vector<Call> out;
        for (const auto& [path, item] : doc["paths"].items())
            for (const auto& [method, operation] : item.items()) {
                // target starts as the path and has its placeholders replaced below.
                Call call{path, method, path, {}, &operation};
                if (operation.contains("requestBody")) {
                    // The example's fields, sent as the form a client would send.
                    const json& fields =
                        operation["requestBody"]["content"]["application/x-www-form-urlencoded"]["example"];
                    // Fields are joined in the JSON object's key order; non-string examples are
                    // sent as their JSON text, so 5 becomes "5" and true becomes "true".
                    for (const auto& [name, value] : fields.items())
                        call.body +=
                            (call.body.empty() ? "" : "&") + name + "=" +
                            percentEncode(value.is_string() ? value.get<std::string>() : value.dump());
                }
                // Each parameter's "{name}" is replaced by its encoded example: with a parameter
                // id whose example is "A B", "/x/{id}" becomes "/x/A%20B".
                for (const auto& p : operation.value("parameters", json::array())) {
                    const std::string placeholder = "{" + p["name"].get<std::string>() + "}";
                    const json& ex = p["example"];
                    call.target.replace(call.target.find(placeholder), placeholder.size(),
                                        percentEncode(ex.is_string() ? ex.get<std::string>() : ex.dump()));
                }
                out.push_back(call);
            }
        return out;
    }

    velmar::testing::TestResult send(const Call& call) {
        velmar::testing::TestClient client("127.0.0.1", port);
        // The document's method keys are sent as upper-case verbs, so "get" goes out as "GET".
        std::string upper = call.method;
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A content type is only sent along with a body.
        return client.send(upper, call.target, call.body,
                           call.body.empty() ? std::string() : "application/x-www-form-urlencoded");
    }

    // The answer against the documented response of its status.
    std::string checkAnswer(const Call& call, const velmar::testing::TestResult& r) {
        // A failed connection or unreadable answer is reported with the client's own error.
        if (!r)
            return call.target + ": no answer: " + r.error();
        const json& responses = (*call.operation)["responses"];
        // Response keys are status codes as text, so 200 is looked up as "200"; a status the
        // operation does not list fails at once.
        const std::string status = std::to_string(r->status);
        if (!responses.contains(status))
            return call.target + ": status " + status + " is not documented: " + r->body;
        const json& response = validator.resolve(responses[status]);
        // Each documented header's value is checked as a JSON string against its schema; an absent
        // header reads as "", which must then satisfy that schema.
        const json headers = response.value("headers", json::object());
        for (const auto& [name, header] : headers.items()) {
            const json& h = validator.resolve(header);
            const std::string e =
                validator.check(json(r->header(name)), h["schema"], call.target + " header " + name);
            if (!e.empty())
                return e;
        }
        const json& content = response["content"];
        // Only the first content type listed for the response is used.
        const std::string type = content.begin().key();
        const json& media = content.begin().value();
        json body;
        // JSON answers must carry exactly "application/json"; parsing is asked not to throw, so an
        // unparsable body goes on to the schema check as a discarded value.
        if (type == "application/json") {
            if (r->header("Content-Type") != "application/json")
                return call.target + ": content type " + r->header("Content-Type");
            body = json::parse(r->body, nullptr, false);
        } else {
            // {"resultado":"…"}: the text between the fixed prefix and suffix, as clients read it.
            const std::string prefix = "{\"resultado\":\"", suffix = "\"}";
            // For {"resultado":"OK"} the prefix is 14 characters and the suffix 2, leaving "OK";
            // the size check keeps a body shorter than both from being cut with a negative length.
            // Escapes inside the text are kept as sent.
            if (r->body.rfind(prefix, 0) != 0 || r->body.size() < prefix.size() + suffix.size() ||
                r->body.compare(r->body.size() - suffix.size(), suffix.size(), suffix) != 0)
                return call.target + ": not a resultado body: " + r->body;
            body = {
                {"resultado", r->body.substr(prefix.size(), r->body.size() - prefix.size() - suffix.size())}};
        }
        if (std::string e = validator.check(body, media["schema"], call.target); !e.empty())
            return e;
        if (media.contains("example")) {
            const json& ex = media["example"];
            // A resultado answer's example is its one field, as read between the prefix and the suffix.
            const bool same =
                type == "application/json" ? json::parse(r->body, nullptr, false) == ex : body == ex;
            if (!same)
                return call.target + ": answered " + r->body + ", documented " + ex.dump();
        }
        return {};
    }
};

} // namespace

TEST_F(OpenApi, EveryDocumentedOperationAnswersAsDocumented) {
    start();
    const auto all = calls();
    // With no paths found the loop below would run no expectation at all and pass.
    ASSERT_GE(all.size(), 26u);
    for (const auto& call : all)
        EXPECT_EQ(checkAnswer(call, send(call)), "") << call.method << " " << call.target;

    // The documented DataSnap methods and their arguments are the ones the program describes.
    velmar::testing::TestClient client("127.0.0.1", port);
    // Each method the program lists becomes a path with one placeholder per parameter in order, so
    // a method m with parameters a and b gives "/datasnap/rest/metodos/m/{a}/{b}", and also the
    // plain "/metodos/m".
    const auto described = client.Get("/datasnap/rest/DSAdmin/DescribeClass/metodos");
    ASSERT_TRUE(described);
    std::set<std::string> fromProgram, documented, restDocumented, restFromProgram;
    const json description = json::parse(described->body);
    for (const auto& m : description["result"][0]["Methods"]) {
        std::string path = "/datasnap/rest/metodos/" + m["MethodName"].get<std::string>();
        for (const auto& p : m["Parameters"])
            path += "/{" + p["Name"].get<std::string>() + "}";
        fromProgram.insert(path);
        restFromProgram.insert("/metodos/" + m["MethodName"].get<std::string>());
    }
    // Only paths under these two prefixes are compared; the plain "/metodos/" set holds bare
    // method names, so those documented paths must carry no placeholders.
    for (const auto& [path, item] : doc["paths"].items()) {
        if (path.rfind("/datasnap/rest/metodos/", 0) == 0)
            documented.insert(path);
        if (path.rfind("/metodos/", 0) == 0)
            restDocumented.insert(path);
    }
    EXPECT_EQ(documented, fromProgram);
    EXPECT_EQ(restDocumented, restFromProgram);
}

TEST_F(OpenApi, RefusedClientsGetTheDocumented403) {
    start({"127.0.0.2"}); // the tests' client (127.0.0.1) is not on the list
    // Every documented operation, whatever its method and path, must answer 403, and that 403 must
    // itself be documented for the operation.
    for (const auto& call : calls()) {
        const auto r = send(call);
        ASSERT_TRUE(r) << call.target;
        EXPECT_EQ(r->status, 403) << call.target;
        EXPECT_EQ(checkAnswer(call, r), "") << call.target;
    }
}

TEST_F(OpenApi, WithKeysEveryCallWithoutOneGetsTheDocumented401Or429) {
    start();
    std::string error;
    // Adds the key "portao" to the key file below the fixture's folder; from then on, keyed calls
    // without a key are expected to be refused.
    ASSERT_TRUE(velmar::ApiKeyFile((dir / "VelmarSrv/chaves.txt").string()).add("portao", error)) << error;
    // The program looks at the key file again within a tenth of a second; that wait is one failure.
    ASSERT_TRUE(velmar::testing::waitUntil([&] {
        auto r = velmar::testing::TestClient("127.0.0.1", port)
                     .Post("/metodos/buscaIni", "secao=CONFIG", "application/x-www-form-urlencoded");
        return r && r->status == 401;
    }));
    // Counts 401s only; 429 answers are not counted.
    int refused = 0;
    for (const auto& call : calls()) {
        const auto r = send(call);
        ASSERT_TRUE(r) << call.target;
        // Only paths under /metodos/ or /datasnap need a key; every other documented path must
        // answer without a 401.
        const bool keyed = call.path.rfind("/metodos/", 0) == 0 || call.path.rfind("/datasnap", 0) == 0;
        if (keyed) {
            // From the fifth failure in a row the address waits: 429 until then.
            EXPECT_TRUE(r->status == 401 || r->status == 429) << call.target << " " << r->status;
            refused += r->status == 401;
        } else {
            EXPECT_NE(r->status, 401) << call.target;
        }
        EXPECT_EQ(checkAnswer(call, r), "") << call.target;
    }
    // The probe's 401 was the first failure, so four more 401s come before the fifth in a row
    // brings 429.
    EXPECT_GE(refused, 4);
}

// The description passes a standard OpenAPI linter's recommended rules, so contract-testing tools take it.
TEST(OpenApiLint, RedoclyRecommendedRulesFindNoError) {
    // Runs through the shell; with no npx on the PATH the test is skipped rather than failed.
    if (std::system("command -v npx >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "npx (npm) is not installed: the OpenAPI lint (Redocly CLI) cannot run here";
    // A pinned version, so a new rule in a later release does not change the verdict.
    const std::string command =
        "npx --yes @redocly/cli@2.37.0 lint --format=stylish '" + std::string(VELMAR_OPENAPI_PATH) + "' 2>&1";
    // The command joins standard error to standard output, so the pipe carries the whole report.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // A zero exit status and no "error" anywhere in the report are both required.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
}
