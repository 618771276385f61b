// The simulator's control operations over the simulated HID library.
#include "SimulatorApi.h"

#include "PngImage.h"
#include "SimulatorPanel.h"
#include "base/JsonDepth.h"
#include "base/TextRules.h"
#include "device/ControllerProtocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace velmar {

using nlohmann::json;
// Replies keep their fields in the documented order (serial first), not sorted.
using Out = nlohmann::ordered_json;

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

// Indent -1 gives compact single-line output; the replace handler turns invalid UTF-8 into U+FFFD
// instead of raising.
std::string dump(const Out& value) {
    // Path segments come from outside and may hold any byte: never let an invalid one throw here.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The reply fields are, in order: status, content type, body, location and allow. Plain JSON
// replies leave the last two empty.
SimulatorReply jsonReply(int status, const Out& value) {
    return {status, kJson, dump(value), {}, {}};
}

SimulatorReply noContent() {
    return {204, {}, {}, {}, {}};
}

// Splits on '/' and drops empty pieces, so leading, trailing and doubled slashes do not count.
// "/sim//controllers/" gives ["sim", "controllers"], and "" or "/" gives no segments, which
// matches the root route "". The loop runs while at <= size, and a missing slash is clamped to
// size, so the text after the last slash is still taken.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// The moment as ISO 8601 in UTC with milliseconds, e.g. 2026-12-14T13:09:49.123Z.
std::string isoUtc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Floor division keeps the milliseconds in 0..999 before the epoch: ms = -1 gives secs = (-1 -
    // 999) / 1000 = -1 and milli = -1 + 1000 = 999.
    const auto ms = floor<milliseconds>(when).time_since_epoch().count();
    const auto secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int milli = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
    std::tm utc{};
    // gmtime_r is the POSIX thread-safe form, filling the local tm instead of a shared buffer.
    gmtime_r(&secs, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, milli);
    return text;
}

// The host part of a Host header or an origin ("http://host:port"), lower-cased, brackets kept.
std::string hostName(std::string_view text) {
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    std::string_view host = text;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        host = close == std::string_view::npos ? host : host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return text::toLowerAscii(host);
}

bool isLoopbackName(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// Parses the body as a JSON object; on failure fills reply with the 400 to send.
bool parseObject(const std::string& body, json& out, SimulatorReply& reply) {
    // Depth is checked on the raw text before parsing, so a deeply nested body is refused without
    // being parsed at all.
    if (!jsonNestingWithin(body)) {
        reply = SimulatorApi::error(400, "The request body nests deeper than " +
                                             std::to_string(kMaxJsonDepth) + " levels");
        return false;
    }
    // Parsing with exceptions off turns malformed input into a discarded value that is checked
    // just below, instead of a thrown parse_error.
    out = json::parse(body, nullptr, false);
    if (out.is_discarded()) {
        reply = SimulatorApi::error(400, "The request body is not valid JSON");
        return false;
    }
    if (!out.is_object()) {
        reply = SimulatorApi::error(400, "The request body must be a JSON object");
        return false;
    }
    return true;
}

std::string missing(const char* field) {
    return std::string("Missing field \"") + field + "\"";
}

// A whole number from min to max, or nullopt.
std::optional<std::int64_t> integerIn(const json& value, std::int64_t min, std::int64_t max) {
    // Booleans and floating values are refused, including 3.0, which nlohmann keeps as a float.
    if (!value.is_number_integer())
        return std::nullopt;
    // Unsigned values are compared as uint64 before the cast, so a value above INT64_MAX is
    // refused instead of wrapping into range. Only max is checked on this path.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    const auto i = value.get<std::int64_t>();
    if (i < min || i > max)
        return std::nullopt;
    return i;
}

SimulatorReply noController(const std::string& serial) {
    return SimulatorApi::error(404, "No plugged controller has serial number \"" + serial + "\"");
}

} // namespace

SimulatorApi::SimulatorApi(std::shared_ptr<SimulatedHidLibrary> library,
                           std::shared_ptr<SimulatedReaders> readers)
    : library_(std::move(library)), readers_(std::move(readers)) {}

SimulatorReply SimulatorApi::error(int status, const std::string& message) {
    return jsonReply(status, Out{{"error", message}});
}

// "{}" matches any one segment, and the matched text goes into Params in path order. For example,
// sim/controllers/{}/sensors/{} gives [serial, sensor number]. The table is built once, on first
// use.
const std::vector<SimulatorApi::Route>& SimulatorApi::routes() {
    static const std::vector<Route> table = {
        {"GET", "", &SimulatorApi::root},
        {"GET", "sim", &SimulatorApi::panel},
        {"GET", "sim/controllers", &SimulatorApi::listControllers},
        {"POST", "sim/controllers", &SimulatorApi::plugController},
        {"GET", "sim/controllers/{}", &SimulatorApi::getController},
        {"DELETE", "sim/controllers/{}", &SimulatorApi::unplugController},
        {"POST", "sim/controllers/{}/keys", &SimulatorApi::pressKeys},
        {"PUT", "sim/controllers/{}/sensors/{}", &SimulatorApi::setSensor},
        {"GET", "sim/hid", &SimulatorApi::listForeign},
        {"POST", "sim/hid", &SimulatorApi::plugForeign},
        {"DELETE", "sim/hid/{}", &SimulatorApi::unplugForeign},
        {"GET", "sim/readers", &SimulatorApi::listReaders},
        {"POST", "sim/readers", &SimulatorApi::plugReader},
        {"GET", "sim/readers/{}", &SimulatorApi::getReader},
        {"DELETE", "sim/readers/{}", &SimulatorApi::unplugReader},
        {"POST", "sim/readers/{}/finger", &SimulatorApi::placeFinger},
        {"DELETE", "sim/readers/{}/finger", &SimulatorApi::liftFinger},
        {"GET", "sim/readers/{}/frame.png", &SimulatorApi::readerFrame},
    };
    return table;
}

SimulatorReply SimulatorApi::handle(const SimulatorRequest& request) {
    try {
        // Only pages served from a loopback name may drive the simulator: a page of another site
        // open in the same browser, or one reached by a rebound DNS name, is refused.
        if (!request.host.empty() && !isLoopbackName(hostName(request.host)))
            return error(403,
                         "The simulator answers only requests addressed to 127.0.0.1, [::1] or localhost");
        if (!request.origin.empty() && !isLoopbackName(hostName(request.origin)))
            return error(403, "The simulator does not take requests from pages of other sites");

        // The path is split once. Each route's pattern is split the same way and compared segment
        // by segment, with Params rebuilt for every route tried.
        const std::vector<std::string> parts = segments(request.path);
        std::string allow;
        for (const Route& route : routes()) {
            const std::vector<std::string> pattern = segments(route.pattern);
            if (pattern.size() != parts.size())
                continue;
            Params params;
            bool matches = true;
            for (std::size_t i = 0; i < parts.size() && matches; ++i) {
                if (pattern[i] == "{}")
                    params.push_back(parts[i]);
                else
                    matches = pattern[i] == parts[i];
            }
            if (!matches)
                continue;
            // HEAD is accepted by any GET route and runs the GET operation.
            const bool head = request.method == "HEAD" && std::string_view(route.method) == "GET";
            // The first route in table order whose path and method both match wins.
            if (request.method == route.method || head)
                return (this->*route.operation)(params, request.body);
            // Routes whose path matched but whose method did not add their method to the list. For
            // example, PUT /sim/controllers yields "GET, POST" for the 405 reply and its Allow
            // header.
            allow += (allow.empty() ? "" : ", ") + std::string(route.method);
        }
        if (!allow.empty()) {
            SimulatorReply reply = error(405, "Method " + request.method + " is not allowed on " +
                                                  request.path + " (allowed: " + allow + ")");
            reply.allow = allow;
            return reply;
        }
        // Reached only when no route's path matched at all.
        return error(404, "No such resource: " + request.path);
    } catch (const std::exception& e) {
        return error(500, std::string("Simulator: unexpected failure: ") + e.what());
    }
}

SimulatorReply SimulatorApi::root(const Params&, const std::string&) {
    // A 302 with Location /sim/ sends the bare root to the panel.
    SimulatorReply reply{302, "text/plain; charset=utf-8", "See /sim/\n", "/sim/", {}};
    return reply;
}

SimulatorReply SimulatorApi::panel(const Params&, const std::string&) {
    // The status is 200, and the body is the page text from simulatorPanelPage as HTML.
    return {200, "text/html; charset=utf-8", std::string(simulatorPanelPage()), {}, {}};
}

namespace {

// The relays and sensors arrays always list numbers 1 and 2, in that order. Each recorded pulse
// carries its relay, its time and the moment it happened as ISO UTC.
Out controllerJson(SimulatedHidLibrary& library, HidHandle handle, const std::string& serial) {
    Out pulses = Out::array();
    for (const SimulatedPulse& pulse : library.pulses(handle))
        pulses.push_back({{"relay", pulse.relay}, {"time", pulse.time}, {"at", isoUtc(pulse.when)}});
    const std::array<std::string, 4> display = library.display(handle);
    const SimulatedFirstLines firstLines = library.firstLines(handle);
    return {{"serial", serial},
            {"display", Out(display)},
            {"firstLines", {{"writes", firstLines.writes}, {"recent", Out(firstLines.recent)}}},
            {"relays", {library.relay(handle, 1), library.relay(handle, 2)}},
            {"keypad", library.keypadEnabled(handle)},
            {"sensors", {library.sensor(handle, 1), library.sensor(handle, 2)}},
            {"pulses", std::move(pulses)}};
}

} // namespace

SimulatorReply SimulatorApi::listControllers(const Params&, const std::string&) {
    Out list = Out::array();
    for (HidHandle handle : library_->pluggedHandles()) {
        const std::string serial = library_->serialNumber(handle);
        if (!serial.empty()) // foreign devices, and controllers unplugged since the listing, have none
            list.push_back(controllerJson(*library_, handle, serial));
    }
    return jsonReply(200, list);
}

SimulatorReply SimulatorApi::getController(const Params& params, const std::string&) {
    const std::string& serial = params[0];
    // A handle of 0 is how the library says no plugged controller has this serial.
    const HidHandle handle = library_->controllerHandle(serial);
    if (handle == 0)
        return noController(serial);
    return jsonReply(200, controllerJson(*library_, handle, serial));
}

SimulatorReply SimulatorApi::plugController(const Params&, const std::string& body) {
    json request;
    SimulatorReply reply;
    if (!parseObject(body, request, reply))
        return reply;
    const bool bySerial = request.contains("serial");
    const bool byBytes = request.contains("bytes");
    // Exactly one of "serial" or "bytes" must be present; both, or neither, is a 400.
    if (bySerial == byBytes)
        return error(400, bySerial ? "Give either \"serial\" or \"bytes\", not both"
                                   : "Missing field \"serial\" (16 digits) or \"bytes\" (16 numbers)");
    SimulatedHidLibrary::SerialBytes bytes{};
    if (bySerial) {
        const json& serial = request["serial"];
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        // The text must match bytes.size() in length and hold only ASCII digits.
        if (!serial.is_string() || serial.get_ref<const std::string&>().size() != bytes.size() ||
            !std::all_of(serial.get_ref<const std::string&>().begin(),
                         serial.get_ref<const std::string&>().end(), isDigit))
            return error(400, "\"serial\" must be a text of exactly 16 digits");
        const std::string& digits = serial.get_ref<const std::string&>();
        // Each digit becomes one byte holding its value, so '7' becomes 7 and every byte here is 0
        // to 9.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(digits[i] - '0');
    } else {
        const json& list = request["bytes"];
        const char* message = "\"bytes\" must be an array of exactly 16 whole numbers from 0 to 255";
        if (!list.is_array() || list.size() != bytes.size())
            return error(400, message);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Each element goes through integerIn, so negatives, floats, strings and values above
            // 255 are all refused.
            const auto value = integerIn(list[i], 0, 255);
            if (!value)
                return error(400, message);
            bytes[i] = static_cast<std::uint8_t>(*value);
        }
    }
    SimulatedControllerOptions options;
    if (request.contains("mute")) {
        if (!request["mute"].is_boolean())
            return error(400, "\"mute\" must be true or false");
        options.mute = request["mute"].get<bool>();
    }

    // The serial text is derived from the bytes, so both request forms are checked for duplicates
    // and located by the same text.
    const std::string serial = SimulatedHidLibrary::serialText(bytes);
    {
        // Holding controlMutex_ makes the duplicate check and the plug one step for callers that
        // take this lock, so two concurrent POSTs of the same serial cannot both plug.
        std::lock_guard lock(controlMutex_);
        if (library_->controllerHandle(serial) != 0)
            return error(409, "A controller with serial number \"" + serial + "\" is already plugged");
        library_->plugController(bytes, options);
    }
    reply = jsonReply(201, Out{{"serial", serial}});
    // The 201 reply names the new resource in Location, for example /sim/controllers/<serial>.
    reply.location = "/sim/controllers/" + serial;
    return reply;
}

SimulatorReply SimulatorApi::unplugController(const Params& params, const std::string&) {
    std::lock_guard lock(controlMutex_);
    const HidHandle handle = library_->controllerHandle(params[0]);
    // A failed unplug is also reported as 404, the same as an unknown serial.
    if (handle == 0 || !library_->unplug(handle))
        return noController(params[0]);
    return noContent();
}

SimulatorReply SimulatorApi::pressKeys(const Params& params, const std::string& body) {
    const std::string& serial = params[0];
    // The controller is checked before the body, so an unknown serial gives 404 even when the body
    // is also bad.
    if (library_->controllerHandle(serial) == 0)
        return noController(serial);
    json request;
    SimulatorReply reply;
    if (!parseObject(body, request, reply))
        return reply;
    if (!request.contains("keys"))
        return error(400, missing("keys"));
    if (!request["keys"].is_string())
        return error(400, "\"keys\" must be a text of keys from 0-9, * and #");
    const std::string& keys = request["keys"].get_ref<const std::string&>();
    if (keys.empty())
        return error(400, "\"keys\" is empty: give at least one key");
    if (keys.size() > kMaxKeys)
        return error(400, "\"keys\" holds more than " + std::to_string(kMaxKeys) + " keys");
    // Every key is validated before any is pressed, so a bad key in the middle leaves the
    // controller untouched.
    for (char key : keys)
        if (kKeys.find(key) == std::string_view::npos)
            return error(400,
                         "\"keys\" may only hold 0-9, * and #; \"" + std::string(1, key) + "\" is not a key");

    std::lock_guard lock(controlMutex_);
    // The handle is looked up again under the lock because the controller may have been unplugged
    // after the first check.
    const HidHandle handle = library_->controllerHandle(serial);
    // Keys are pressed in order. If one press fails, the reply is 404, but keys already pressed
    // stay pressed.
    for (char key : keys)
        if (!library_->pressKey(handle, key))
            return noController(serial);
    return noContent();
}

SimulatorReply SimulatorApi::setSensor(const Params& params, const std::string& body) {
    const std::string& serial = params[0];
    const HidHandle handle = library_->controllerHandle(serial);
    if (handle == 0)
        return noController(serial);
    // The sensor number must be exactly the text "1" or "2"; "01" and " 1" are refused.
    if (params[1] != "1" && params[1] != "2")
        return error(400, "Sensor number must be 1 or 2, not \"" + params[1] + "\"");
    json request;
    SimulatorReply reply;
    if (!parseObject(body, request, reply))
        return reply;
    if (!request.contains("triggered"))
        return error(400, missing("triggered"));
    if (!request["triggered"].is_boolean())
        return error(400, "\"triggered\" must be true or false");
    // A failed setSensor is reported as a missing controller.
    if (!library_->setSensor(handle, params[1] == "1" ? 1 : 2, request["triggered"].get<bool>()))
        return noController(serial);
    return noContent();
}

SimulatorReply SimulatorApi::listForeign(const Params&, const std::string&) {
    Out list = Out::array();
    // A foreign device is a plugged handle with no serial number, and its handle doubles as its
    // id.
    for (HidHandle handle : library_->pluggedHandles())
        if (library_->serialNumber(handle).empty())
            list.push_back({{"id", handle},
                            {"vendor", library_->getVendorID(handle)},
                            {"product", library_->getProductID(handle)}});
    return jsonReply(200, list);
}

SimulatorReply SimulatorApi::plugForeign(const Params&, const std::string& body) {
    json request;
    SimulatorReply reply;
    if (!parseObject(body, request, reply))
        return reply;
    for (const char* field : {"vendor", "product"}) {
        if (!request.contains(field))
            return error(400, missing(field));
        // integerIn has already bounded the value to 0..65535, so reading it as int64 and
        // narrowing to uint16 below keeps the value.
        if (!integerIn(request[field], 0, 0xFFFF))
            return error(400, std::string("\"") + field + "\" must be a whole number from 0 to 65535");
    }
    const auto vendor = static_cast<std::uint16_t>(request["vendor"].get<std::int64_t>());
    const auto product = static_cast<std::uint16_t>(request["product"].get<std::int64_t>());
    // A device with the controller's identifiers would be a controller with an all-zero serial number.
    if (vendor == controller::kVendorId && product == controller::kProductId)
        return error(400,
                     "These are the controller's identifiers: plug controllers through /sim/controllers");
    const HidHandle id = library_->plugForeignDevice(vendor, product);
    reply = jsonReply(201, Out{{"id", id}});
    reply.location = "/sim/hid/" + std::to_string(id);
    return reply;
}

SimulatorReply SimulatorApi::unplugForeign(const Params& params, const std::string&) {
    const std::string& text = params[0];
    HidHandle id = 0;
    // from_chars must consume the whole text, so "12x" and "" are unknown ids. A number too big
    // for HidHandle sets ec and is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    const std::vector<HidHandle> plugged = library_->pluggedHandles();
    // The id must be plugged and have no serial, so a controller's handle cannot be unplugged
    // through /sim/hid.
    const bool known = ec == std::errc() && end == text.data() + text.size() &&
                       std::find(plugged.begin(), plugged.end(), id) != plugged.end() &&
                       library_->serialNumber(id).empty();
    if (!known || !library_->unplug(id))
        return error(404, "No plugged foreign HID device has id \"" + text + "\"");
    return noContent();
}

namespace {

std::string readerUrl(const std::string& id) {
    std::string url = "/sim/readers/";
    // unsigned char keeps bytes of 0x80 and above non-negative for isalnum and for the %02X
    // format.
    for (unsigned char c : id) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            // Any byte outside letters, digits and -_.~ is percent-encoded, so id "a b" becomes
            // /sim/readers/a%20b. hex holds "%XX" plus its terminator.
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    return url;
}

Out readerJson(const SimulatedReader& r) {
    // The serial is null for an unreadable reader, and the finger is null unless one is placed. A
    // frame link appears only once the reader has a frame.
    return {{"id", r.id},
            {"make", readerMakeName(r.make)},
            {"serial", r.serial ? Out(*r.serial) : Out(nullptr)},
            {"interface", r.nInterface},
            {"diodes", {{"green", r.green}, {"red", r.red}}},
            {"finger", r.fingerPlaced ? Out{{"name", r.finger}, {"quality", r.quality}} : Out(nullptr)},
            {"captures", r.captures},
            {"waits", {{"any", r.waits}, {"enrolment", r.enrolmentWaits}}},
            {"frame", r.hasFrame ? Out(readerUrl(r.id) + "/frame.png") : Out(nullptr)}};
}

SimulatorReply noReader(const std::string& id) {
    return SimulatorApi::error(404, "No plugged reader has id \"" + id + "\"");
}

SimulatorReply noReaders() {
    // Every reader route answers 503 when no SimulatedReaders was given.
    return SimulatorApi::error(503, "This program runs without the simulated scanner library: no readers");
}

// A serial number as the reader reports it: 8 characters, printable ASCII; none that would need escaping
// in a path.
bool validReaderSerial(const std::string& s) {
    return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) {
               // Excludes space, control bytes, DEL and the path characters / ? # %.
               return c > ' ' && c < 0x7F && c != '/' && c != '?' && c != '#' && c != '%';
           });
}

} // namespace

SimulatorReply SimulatorApi::listReaders(const Params&, const std::string&) {
    if (!readers_)
        return noReaders();
    Out list = Out::array();
    for (const SimulatedReader& r : readers_->list())
        list.push_back(readerJson(r));
    return jsonReply(200, list);
}

SimulatorReply SimulatorApi::plugReader(const Params&, const std::string& body) {
    if (!readers_)
        return noReaders();
    json request;
    SimulatorReply reply;
    if (!parseObject(body, request, reply))
        return reply;
    const bool bySerial = request.contains("serial");
    const bool unreadable = request.contains("unreadable");
    // Exactly one of "serial" or "unreadable" is required, and "unreadable" must be literally
    // true.
    if (bySerial == unreadable)
        return error(400, bySerial ? "Give either \"serial\" or \"unreadable\", not both"
                                   : "Missing field \"serial\" (8 characters) or \"unreadable\": true");
    std::optional<std::string> serial;
    if (bySerial) {
        if (!request["serial"].is_string() ||
            !validReaderSerial(request["serial"].get_ref<const std::string&>()))
            return error(400, "\"serial\" must be a text of exactly 8 printable ASCII characters (no blank, "
                              "/, ?, # or %)");
        serial = request["serial"].get<std::string>();
    } else if (!request["unreadable"].is_boolean() || !request["unreadable"].get<bool>()) {
        return error(400, "\"unreadable\" must be true");
    }
    // Which program driver sees the reader: the scanner library's (the default) or the reader control's.
    ReaderMake make = ReaderMake::Futronic;
    if (request.contains("make")) {
        const json& m = request["make"];
        // A non-string "make" skips the name lookup and is refused the same way as an unknown
        // name.
        const auto chosen = m.is_string() ? readerMakeFromName(m.get<std::string>()) : std::nullopt;
        if (!chosen)
            return error(400, "\"make\" must be \"futronic\" or \"griaule\"");
        make = *chosen;
    }
    SimulatedReader plugged;
    // The plug result selects the reply. When the reader is plugged, plugged has been filled in
    // for the 201 reply.
    switch (readers_->plug(serial, &plugged, make)) {
    case SimulatedReaders::PlugResult::Plugged:
        break;
    case SimulatedReaders::PlugResult::AlreadyPresent:
        return error(409, "A reader with serial number \"" + *serial + "\" is already plugged");
    case SimulatedReaders::PlugResult::NoInterfaceLeft:
        // 507 reports that every one of the FTR_SCAN_INTERFACES interfaces already has a reader.
        return error(507, "All " + std::to_string(FTR_SCAN_INTERFACES) + " reader interfaces are in use");
    case SimulatedReaders::PlugResult::InvalidSerial:
        return error(400, "\"serial\" is not a serial number a reader can report");
    }
    reply = jsonReply(
        201,
        Out{{"id", plugged.id}, {"make", readerMakeName(plugged.make)}, {"interface", plugged.nInterface}});
    // Location uses the percent-encoded id, matching the frame links in readerJson.
    reply.location = readerUrl(plugged.id);
    return reply;
}

SimulatorReply SimulatorApi::getReader(const Params& params, const std::string&) {
    if (!readers_)
        return noReaders();
    const auto r = readers_->find(params[0]);
    return r ? jsonReply(200, readerJson(*r)) : noReader(params[0]);
}

SimulatorReply SimulatorApi::unplugReader(const Params& params, const std::string&) {
    if (!readers_)
        return noReaders();
    return readers_->unplug(params[0]) ? noContent() : noReader(params[0]);
}

SimulatorReply SimulatorApi::placeFinger(const Params& params, const std::string& body) {
    if (!readers_)
        return noReaders();
    // The reader is checked before the body, as with controllers.
    if (!readers_->find(params[0]))
        return noReader(params[0]);
    json request;
    SimulatorReply reply;
    if (!parseObject(body, request, reply))
        return reply;
    if (!request.contains("finger"))
        return error(400, missing("finger"));
    const json& finger = request["finger"];
    // The name must be a string of 1 to 63 bytes with no NUL byte.
    if (!finger.is_string() || finger.get_ref<const std::string&>().empty() ||
        finger.get_ref<const std::string&>().size() > 63 ||
        finger.get_ref<const std::string&>().find('\0') != std::string::npos)
        return error(400, "\"finger\" must be a name of 1 to 63 bytes");
    // Quality defaults to 100 when the field is absent.
    int quality = 100;
    if (request.contains("quality")) {
        const auto q = integerIn(request["quality"], 0, 100);
        if (!q)
            return error(400, "\"quality\" must be a whole number from 0 to 100");
        quality = static_cast<int>(*q);
    }
    // A failed placeFinger is reported as 404.
    return readers_->placeFinger(params[0], finger.get<std::string>(), quality) ? noContent()
                                                                                : noReader(params[0]);
}

SimulatorReply SimulatorApi::liftFinger(const Params& params, const std::string&) {
    if (!readers_)
        return noReaders();
    return readers_->liftFinger(params[0]) ? noContent() : noReader(params[0]);
}

SimulatorReply SimulatorApi::readerFrame(const Params& params, const std::string&) {
    if (!readers_)
        return noReaders();
    if (!readers_->find(params[0]))
        return noReader(params[0]);
    const auto frame = readers_->lastFrame(params[0]);
    // A reader that exists but has no frame yet gets its own 404 message, distinct from an unknown
    // reader.
    if (!frame)
        return error(404, "Reader \"" + params[0] + "\" has taken no frame yet");
    // The PNG is encoded afresh from the last frame on every request. If pngCinza throws, handle
    // turns the failure into a 500.
    return {200, "image/png", pngCinza(frame->width, frame->height, frame->grey), {}, {}};
}

} // namespace velmar
