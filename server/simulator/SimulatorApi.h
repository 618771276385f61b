// The simulator's control operations: one flat route table from method and path to one operation on
// the simulated controllers, JSON in and out.
#pragma once

#include "device/hid/SimulatedHidLibrary.h"
#include "finger/sdk/SimulatedReaders.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmar {

struct SimulatorRequest {
    std::string method;
    std::string path; // already percent-decoded, without the query string
    std::string body;
    std::string host;   // the Host header
    std::string origin; // the Origin header; empty when the client sent none
};

struct SimulatorReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string location; // Location header, when set
    std::string allow;    // Allow header of a 405 reply
};

class SimulatorApi {
public:
    // readers may be nullptr (no simulated scanner library): the reader routes then answer 503.
    explicit SimulatorApi(std::shared_ptr<SimulatedHidLibrary> library,
                          std::shared_ptr<SimulatedReaders> readers = nullptr);

    // Never throws: an unexpected failure is answered with status 500.
    SimulatorReply handle(const SimulatorRequest& request);

    // The keys a controller's keypad has.
    static constexpr std::string_view kKeys = "0123456789*#";
    // At most this many keys in one request: the controller keeps no more unread reports than this.
    static constexpr std::size_t kMaxKeys = SimulatedHidLibrary::kInputQueue;

    // A JSON error reply: {"error": message}.
    static SimulatorReply error(int status, const std::string& message);

private:
    using Params = std::vector<std::string>;
    using Operation = SimulatorReply (SimulatorApi::*)(const Params&, const std::string& body);
    struct Route {
        const char* method;
        const char* pattern; // segments; "{}" matches any one segment and is passed on in Params
        Operation operation;
    };
    static const std::vector<Route>& routes();

    SimulatorReply root(const Params&, const std::string&);
    SimulatorReply panel(const Params&, const std::string&);
    SimulatorReply listControllers(const Params&, const std::string&);
    SimulatorReply getController(const Params& params, const std::string&);
    SimulatorReply plugController(const Params&, const std::string& body);
    SimulatorReply unplugController(const Params& params, const std::string&);
    SimulatorReply pressKeys(const Params& params, const std::string& body);
    SimulatorReply setSensor(const Params& params, const std::string& body);
    SimulatorReply listForeign(const Params&, const std::string&);
    SimulatorReply plugForeign(const Params&, const std::string& body);
    SimulatorReply unplugForeign(const Params& params, const std::string&);
    SimulatorReply listReaders(const Params&, const std::string&);
    SimulatorReply plugReader(const Params&, const std::string& body);
    SimulatorReply getReader(const Params& params, const std::string&);
    SimulatorReply unplugReader(const Params& params, const std::string&);
    SimulatorReply placeFinger(const Params& params, const std::string& body);
    SimulatorReply liftFinger(const Params& params, const std::string&);
    SimulatorReply readerFrame(const Params& params, const std::string&);

    std::shared_ptr<SimulatedHidLibrary> library_;
    std::shared_ptr<SimulatedReaders> readers_;
    // Keeps a check and the change it allows together (no two plugs of one serial number) and the
    // keys of one request together on their controller.
    std::mutex controlMutex_;
};

} // namespace velmar
