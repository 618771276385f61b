// A central server for the tests, speaking the link's JSON-RPC protocol (one JSON object per line)
// over TLS with a test certificate, or over plain TCP, on 127.0.0.1: it records every call, answers
// comunicaCliente with what the test scripts, sends callbacks, and on request refuses the login or the
// callback registration, stalls (reads and never answers), drops its connections, or stops and comes
// back on the same port. Each connection is served by a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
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
    explicit CentralTestServer(const std::string& certificatePem = {}, const std::string& keyPem = {}) {
        // OpenSSL writes with write(): a client that left would otherwise end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        if (!certificatePem.empty()) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
            BIO* c = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
            X509* cert = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
            BIO_free(c);
            BIO* k = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
            EVP_PKEY* key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
            BIO_free(k);
            const bool ok = cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
                            SSL_CTX_use_PrivateKey(ctx_, key) == 1;
            X509_free(cert);
            EVP_PKEY_free(key);
            if (!ok)
                throw std::runtime_error("CentralTestServer: certificate");
        }
        inicia();
    }
    ~CentralTestServer() {
        para();
        if (ctx_)
            SSL_CTX_free(ctx_);
    }
    CentralTestServer(const CentralTestServer&) = delete;
    CentralTestServer& operator=(const CentralTestServer&) = delete;

    int port() const { return port_; }

    // Listens (again) on the same port.
    void inicia() {
        std::lock_guard vida(vida_);
        if (listener_ >= 0)
            return;
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int um = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<unsigned short>(port_));
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("CentralTestServer: cannot listen on port " + std::to_string(port_));
        port_ = ntohs(a.sin_port);
        parando_ = false;
        aceitador_ = std::thread([this] { aceita(); });
    }

    // Stops listening and closes every connection (the server is down until inicia()).
    void para() {
        std::lock_guard vida(vida_);
        if (listener_ < 0)
            return;
        parando_ = true;
        aceitador_.join();
        ::close(listener_);
        listener_ = -1;
        fechaConexoes();
    }
    void reinicia() {
        para();
        inicia();
    }
    // Drops every connection and keeps listening.
    void derruba() {
        std::lock_guard vida(vida_);
        fechaConexoes();
    }

    void recusaLogin(bool v) { recusaLogin_ = v; }
    void recusaRegistro(bool v) { recusaRegistro_ = v; }
    // Stalled: reads every request and answers none.
    void trava(bool v) { travado_ = v; }
    // Leaves comunicaCliente unanswered (a slow processing page) while answering everything else.
    void retemComunicaCliente(bool v) { retem_ = v; }
    // The password DSAdmin.Connect must carry (empty: any).
    void senhaEsperada(const std::string& s) {
        std::lock_guard lock(mutex_);
        senha_ = s;
    }
    // The result of comunicaCliente for its params [link, texto, numeroSerie, dispositivo, Metodopost].
    void respondeComunicaCliente(std::function<json(const json& params)> fn) {
        std::lock_guard lock(mutex_);
        responde_ = std::move(fn);
    }

    std::vector<Chamada> chamadas(const std::string& metodo = {}) {
        std::lock_guard lock(mutex_);
        std::vector<Chamada> out;
        for (const auto& c : chamadas_)
            if (metodo.empty() || c.metodo == metodo)
                out.push_back(c);
        return out;
    }
    std::size_t conta(const std::string& metodo) { return chamadas(metodo).size(); }
    void limpa() {
        std::lock_guard lock(mutex_);
        chamadas_.clear();
    }
    int aceitas() const { return aceitas_.load(); }
    int conexoesAbertas() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& c : conexoes_)
            n += c->fechada ? 0 : 1;
        return n;
    }
    // The callbackId registered now (empty when none).
    std::string callbackRegistrado() {
        std::lock_guard lock(mutex_);
        return callbackId_;
    }

    // Sends a callback with arg to the connection that registered callbackId (the registered one when
    // empty) and waits for the answer message; nullopt when there is no such connection or no answer
    // within the deadline.
    std::optional<json> enviaCallback(const json& arg,
                                      std::chrono::milliseconds prazo = std::chrono::seconds(10),
                                      std::string callbackId = {}) {
        std::shared_ptr<Conexao> alvo;
        std::string id;
        {
            std::lock_guard lock(mutex_);
            if (callbackId.empty())
                callbackId = callbackId_;
            alvo = registrada_.lock();
            id = "srv-" + std::to_string(++proximoId_);
        }
        if (!alvo || callbackId.empty())
            return std::nullopt;
        const json pedido = {{"jsonrpc", "2.0"},
                             {"id", id},
                             {"method", "callback"},
                             {"params", {{"callbackId", callbackId}, {"arg", arg}}}};
        envia(*alvo, pedido.dump() + "\n");
        std::unique_lock lock(mutex_);
        if (!respostasCv_.wait_for(lock, prazo, [&] { return respostas_.contains(id); }))
            return std::nullopt;
        json r = std::move(respostas_[id]);
        respostas_.erase(id);
        return r;
    }

    // Writes raw bytes to every open connection (protocol error tests).
    void enviaBruto(const std::string& bytes) {
        std::vector<std::shared_ptr<Conexao>> todas;
        {
            std::lock_guard lock(mutex_);
            todas = conexoes_;
        }
        for (auto& c : todas)
            envia(*c, bytes);
    }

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
        ~Conexao() {
            for (int fd : {this->fd, acorda[0], acorda[1]})
                if (fd >= 0)
                    ::close(fd);
        }
    };

    void envia(Conexao& c, std::string bytes) {
        {
            std::lock_guard lock(c.saidaMutex);
            c.saida.push_back(std::move(bytes));
        }
        const char x = 1;
        [[maybe_unused]] const auto n = ::write(c.acorda[1], &x, 1);
    }

    void fechaConexoes() {
        std::vector<std::shared_ptr<Conexao>> todas;
        {
            std::lock_guard lock(mutex_);
            todas.swap(conexoes_);
            callbackId_.clear();
        }
        for (auto& c : todas) {
            c->fechar = true;
            const char x = 1;
            [[maybe_unused]] const auto n = ::write(c->acorda[1], &x, 1);
        }
        for (auto& c : todas)
            c->thread.join();
    }

    void aceita() {
        while (!parando_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            const int um = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
            auto c = std::make_shared<Conexao>();
            c->fd = fd;
            if (::pipe2(c->acorda, O_CLOEXEC | O_NONBLOCK) != 0)
                continue;
            std::lock_guard lock(mutex_);
            c->id = ++aceitas_;
            conexoes_.push_back(c);
            c->thread = std::thread([this, c] { atende(*c); });
        }
    }

    // Waits for fd to be readable (or writable) or a wake-up; false when the connection must close.
    bool espera(Conexao& c, bool escrita, int ms) {
        pollfd p[2] = {{c.fd, static_cast<short>(escrita ? POLLOUT : POLLIN), 0}, {c.acorda[0], POLLIN, 0}};
        ::poll(p, 2, ms);
        if (p[1].revents & POLLIN) {
            char buf[64];
            while (::read(c.acorda[0], buf, sizeof buf) > 0) {
            }
        }
        return !c.fechar;
    }

    // Reads what is there: bytes appended, 0 nothing yet, -1 closed.
    int recebe(Conexao& c, std::string& entrada) {
        char buf[16384];
        if (c.ssl) {
            const int n = SSL_read(c.ssl, buf, sizeof buf);
            if (n > 0) {
                entrada.append(buf, static_cast<std::size_t>(n));
                return n;
            }
            const int e = SSL_get_error(c.ssl, n);
            ERR_clear_error();
            return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? 0 : -1;
        }
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            entrada.append(buf, static_cast<std::size_t>(n));
            return static_cast<int>(n);
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    }

    bool escreveTudo(Conexao& c, const std::string& dados) {
        std::size_t feito = 0;
        while (feito < dados.size()) {
            if (c.fechar)
                return false;
            int n;
            if (c.ssl) {
                n = SSL_write(c.ssl, dados.data() + feito, static_cast<int>(dados.size() - feito));
                if (n <= 0) {
                    const int e = SSL_get_error(c.ssl, n);
                    ERR_clear_error();
                    if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ)
                        return false;
                    espera(c, e == SSL_ERROR_WANT_WRITE, 20);
                    continue;
                }
            } else {
                const ssize_t m = ::send(c.fd, dados.data() + feito, dados.size() - feito, MSG_NOSIGNAL);
                if (m < 0) {
                    if (errno != EAGAIN && errno != EINTR)
                        return false;
                    espera(c, true, 20);
                    continue;
                }
                n = static_cast<int>(m);
            }
            feito += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool apertoDeMaos(Conexao& c) {
        c.ssl = SSL_new(ctx_);
        SSL_set_fd(c.ssl, c.fd);
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < fim) {
            const int r = SSL_accept(c.ssl);
            if (r == 1)
                return true;
            const int e = SSL_get_error(c.ssl, r);
            ERR_clear_error();
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                return false;
            if (!espera(c, e == SSL_ERROR_WANT_WRITE, 20))
                return false;
        }
        return false;
    }

    void atende(Conexao& c) {
        std::string entrada;
        bool viva = !ctx_ || apertoDeMaos(c);
        while (viva && !c.fechar) {
            std::deque<std::string> saida;
            {
                std::lock_guard lock(c.saidaMutex);
                saida.swap(c.saida);
            }
            for (const auto& s : saida)
                viva = viva && escreveTudo(c, s);
            if (!viva)
                break;
            if (!(c.ssl && SSL_pending(c.ssl) > 0) && !espera(c, false, 20))
                break;
            const int n = recebe(c, entrada);
            if (n < 0)
                break;
            std::size_t fimLinha;
            while (viva && (fimLinha = entrada.find('\n')) != std::string::npos) {
                const std::string linha = entrada.substr(0, fimLinha);
                entrada.erase(0, fimLinha + 1);
                if (const std::optional<std::string> resposta = trata(c, linha))
                    viva = escreveTudo(c, *resposta + "\n");
            }
        }
        if (c.ssl) {
            if (viva)
                SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        ::shutdown(c.fd, SHUT_RDWR);
        c.fechada = true;
    }

    // The answer to one line, if any.
    std::optional<std::string> trata(Conexao& c, const std::string& linha) {
        const json m = json::parse(linha, nullptr, false);
        if (!m.is_object())
            return std::nullopt;
        std::unique_lock lock(mutex_);
        if (!m.contains("method")) { // an answer to one of our callbacks
            if (m.contains("id") && m["id"].is_string()) {
                respostas_[m["id"].get<std::string>()] = m;
                respostasCv_.notify_all();
            }
            return std::nullopt;
        }
        const std::string metodo = m.value("method", "");
        const json params = m.value("params", json());
        chamadas_.push_back({metodo, params, c.id});
        if (travado_)
            return std::nullopt;
        json r = {{"jsonrpc", "2.0"}, {"id", m.value("id", json())}};
        auto erro = [&](const std::string& texto) { r["error"] = {{"code", 1}, {"message", texto}}; };
        if (metodo == "DSAdmin.Connect") {
            if (recusaLogin_ || (!senha_.empty() && params.value("password", "") != senha_))
                erro("usuario ou senha invalidos");
            else
                r["result"] = true;
        } else if (metodo == "DSAdmin.RegisterCallback") {
            if (recusaRegistro_) {
                erro("registro recusado");
            } else {
                callbackId_ = params.value("callbackId", "");
                registrada_ = conexaoPorId(c.id);
                r["result"] = true;
            }
        } else if (metodo == "DSAdmin.UnregisterCallback") {
            // Only the connection that holds the registration can drop it.
            if (params.value("callbackId", "") == callbackId_ && registrada_.lock() == conexaoPorId(c.id)) {
                callbackId_.clear();
                registrada_.reset();
            }
            r["result"] = true;
        } else if (metodo == "TCallbackSM.comunicaCliente" && retem_) {
            return std::nullopt;
        } else if (metodo == "TCallbackSM.comunicaCliente") {
            auto fn = responde_;
            lock.unlock();
            r["result"] = fn ? fn(params) : json("");
        } else if (metodo.rfind("TCallbackSM.", 0) == 0) {
            r["result"] = "OK";
        } else {
            r["error"] = {{"code", -32601}, {"message", "metodo desconhecido"}};
        }
        return r.dump();
    }

    std::shared_ptr<Conexao> conexaoPorId(int id) {
        for (auto& c : conexoes_)
            if (c->id == id)
                return c;
        return nullptr;
    }

    SSL_CTX* ctx_ = nullptr;
    std::mutex vida_; // start, stop, drop
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> parando_{false};
    std::thread aceitador_;
    std::atomic<int> aceitas_{0};
    std::atomic<bool> recusaLogin_{false};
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
