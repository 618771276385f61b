// A central server for the tests, speaking the link's JSON-RPC protocol (one JSON object per line)
// over TLS with a test certificate, or over plain TCP, on 127.0.0.1: it records every call, answers
// comunicaCliente with what the test scripts, sends callbacks, and on request refuses the login or the
// callback registration, stalls (reads and never answers), drops its connections, or stops and comes
// back on the same port. Each connection is served by a thread of its own.
#pragma once

#include <nlohmann/json.hpp>
#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmar::testing {

class CentralTestServer {
public:
    using json = nlohmann::ordered_json;

    struct Chamada {
        std::string metodo;
        json params;
        int conexao = 0; // which connection (counted from 1 since construction)
    };

    // With a certificate and key (PEM): TLS; without: plain TCP. Listens at once on a free port.
    explicit CentralTestServer(const std::string& certificatePem = {}, const std::string& keyPem = {});
    ~CentralTestServer();
    CentralTestServer(const CentralTestServer&) = delete;
    CentralTestServer& operator=(const CentralTestServer&) = delete;

    int port() const { return port_; }

    // Listens (again) on the same port.
    void inicia();

    // Stops listening and closes every connection (the server is down until inicia()).
    void para();
    void reinicia();
    // Drops every connection and keeps listening.
    void derruba();

    void recusaLogin(bool v) { recusaLogin_ = v; }
    // Error messages end with the request's params, as a careless server writes them.
    void ecoaParametros(bool v) { ecoa_ = v; }
    void recusaRegistro(bool v) { recusaRegistro_ = v; }
    // Stalled: reads every request and answers none.
    void trava(bool v) { travado_ = v; }
    // Leaves comunicaCliente unanswered (a slow processing page) while answering everything else.
    void retemComunicaCliente(bool v) { retem_ = v; }
    // The password DSAdmin.Connect must carry (empty: any).
    void senhaEsperada(const std::string& s);
    // The result of comunicaCliente for its params [link, texto, numeroSerie, dispositivo, Metodopost].
    void respondeComunicaCliente(std::function<json(const json& params)> fn);
    std::vector<Chamada> chamadas(const std::string& metodo = {});
    std::size_t conta(const std::string& metodo) { return chamadas(metodo).size(); }
    void limpa();
    int aceitas() const { return aceitas_.load(); }
    int conexoesAbertas();
    // The callbackId registered now (empty when none).
    std::string callbackRegistrado();

    // Sends a callback with arg to the connection that registered callbackId (the registered one when
    // empty) and waits for the answer message; nullopt when there is no such connection or no answer
    // within the deadline.
    std::optional<json> enviaCallback(const json& arg,
                                      std::chrono::milliseconds prazo = std::chrono::seconds(10),
                                      std::string callbackId = {});

    // Writes raw bytes to every open connection (protocol error tests).
    void enviaBruto(const std::string& bytes);

private:
    struct Conexao {
        int id = 0;
        int fd = -1;
        int acorda[2] = {-1, -1};
        SSL* ssl = nullptr;
        std::mutex saidaMutex;
        std::deque<std::string> saida;
        std::atomic<bool> fechar{false};
        std::atomic<bool> fechada{false};
        std::thread thread;
        // The descriptors live as long as the object: another thread may still write a wake-up.
        ~Conexao();
    };

    void envia(Conexao& c, std::string bytes);
    void fechaConexoes();
    void aceita();

    // The port stays bound (never listening) for the server's whole life, so that while it is down no
    // other socket of the machine is given it; the listener, with SO_REUSEADDR as well, binds over it.
    void reservaPorta();

    // Waits for fd to be readable (or writable) or a wake-up; false when the connection must close.
    bool espera(Conexao& c, bool escrita, int ms);

    // Reads what is there: bytes appended, 0 nothing yet, -1 closed.
    int recebe(Conexao& c, std::string& entrada);
    bool escreveTudo(Conexao& c, const std::string& dados);
    bool apertoDeMaos(Conexao& c);
    void atende(Conexao& c);

    // The answer to one line, if any.
    std::optional<std::string> trata(Conexao& c, const std::string& linha);
    std::shared_ptr<Conexao> conexaoPorId(int id);

    SSL_CTX* ctx_ = nullptr;
    std::mutex vida_; // start, stop, drop
    int listener_ = -1;
    int port_ = 0;
    int reserva_ = -1;
    std::atomic<bool> parando_{false};
    std::thread aceitador_;
    std::atomic<int> aceitas_{0};
    std::atomic<bool> recusaLogin_{false};
    std::atomic<bool> ecoa_{false};
    std::atomic<bool> recusaRegistro_{false};
    std::atomic<bool> travado_{false};
    std::atomic<bool> retem_{false};

    std::mutex mutex_; // guards the fields below
    std::condition_variable respostasCv_;
    std::vector<std::shared_ptr<Conexao>> conexoes_;
    std::vector<Chamada> chamadas_;
    std::map<std::string, json> respostas_;
    std::function<json(const json&)> responde_;
    std::string senha_;
    std::string callbackId_;
    std::weak_ptr<Conexao> registrada_;
    int proximoId_ = 0;
};

} // namespace velmar::testing
