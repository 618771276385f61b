// The central server of the tests.
#include "CentralTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace velmar::testing {

// Closes the socket and both ends of the wake-up pipe; any descriptor still at -1 is skipped.
CentralTestServer::Conexao::~Conexao() {
    for (int fd : {this->fd, acorda[0], acorda[1]})
        if (fd >= 0)
            ::close(fd);
}

// An empty certificate leaves ctx_ null, so each connection is served over plain TCP; otherwise a
// TLS context is built from the PEM text in memory. inicia() runs last, so the server is already
// listening when the constructor returns.
CentralTestServer::CentralTestServer(const std::string& certificatePem, const std::string& keyPem) {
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
        // The && chain stops at the first failure, so a PEM that does not parse skips the
        // SSL_CTX_use calls and ends in the throw.
        const bool ok =
            cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
        // The context holds its own reference to the certificate and key, so these local
        // references are released whether or not loading succeeded.
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok)
            throw std::runtime_error("CentralTestServer: certificate");
    }
    inicia();
}

// para() joins the acceptor and every connection thread before ctx_ is freed, so no handshake can
// still be using it.
CentralTestServer::~CentralTestServer() {
    para();
    ::close(reserva_);
    if (ctx_)
        SSL_CTX_free(ctx_);
}

// Calling this while already listening does nothing. The reserving socket is bound once and fixes
// port_, and the listener binds the same number, so after reinicia() clients reconnect to the port
// they already know.
void CentralTestServer::inicia() {
    std::lock_guard vida(vida_);
    if (listener_ >= 0)
        return;
    if (reserva_ < 0)
        reservaPorta();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int um = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port_));
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("CentralTestServer: cannot listen on port " + std::to_string(port_));
    port_ = ntohs(a.sin_port);
    // parando_ must be cleared before the acceptor starts, or after a para() the new aceita loop
    // would exit at once.
    parando_ = false;
    aceitador_ = std::thread([this] { aceita(); });
}

// Order matters: parando_ ends aceita within one 20 ms poll, the join comes before close so aceita
// never polls a closed descriptor, and connections close last so none is added meanwhile.
void CentralTestServer::para() {
    std::lock_guard vida(vida_);
    if (listener_ < 0)
        return;
    parando_ = true;
    aceitador_.join();
    ::close(listener_);
    listener_ = -1;
    fechaConexoes();
}

// para and inicia each take vida_ on their own, so another lifecycle call can run between them.
void CentralTestServer::reinicia() {
    para();
    inicia();
}

// Unlike para, the listener and acceptor keep running, so clients may connect again at once.
void CentralTestServer::derruba() {
    std::lock_guard vida(vida_);
    fechaConexoes();
}

void CentralTestServer::senhaEsperada(const std::string& s) {
    std::lock_guard lock(mutex_);
    senha_ = s;
}

void CentralTestServer::respondeComunicaCliente(std::function<json(const json& params)> fn) {
    std::lock_guard lock(mutex_);
    responde_ = std::move(fn);
}

// An empty metodo returns every recorded call. The copy is taken under mutex_ because connection
// threads append concurrently.
auto CentralTestServer::chamadas(const std::string& metodo) -> std::vector<Chamada> {
    std::lock_guard lock(mutex_);
    std::vector<Chamada> out;
    for (const auto& c : chamadas_)
        if (metodo.empty() || c.metodo == metodo)
            out.push_back(c);
    return out;
}

void CentralTestServer::limpa() {
    std::lock_guard lock(mutex_);
    chamadas_.clear();
}

// conexoes_ keeps connections whose thread has ended until fechaConexoes, so only those not yet
// fechada are counted.
int CentralTestServer::conexoesAbertas() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& c : conexoes_)
        n += c->fechada ? 0 : 1;
    return n;
}

std::string CentralTestServer::callbackRegistrado() {
    std::lock_guard lock(mutex_);
    return callbackId_;
}

// Target and id are read under mutex_, the request is sent outside it, and the answer arrives
// through trata on the connection's own thread. Ids run "srv-1", "srv-2" and so on, so concurrent
// callbacks never share an id.
auto CentralTestServer::enviaCallback(const json& arg, std::chrono::milliseconds prazo,
                                      std::string callbackId) -> std::optional<json> {
    std::shared_ptr<Conexao> alvo;
    std::string id;
    {
        std::lock_guard lock(mutex_);
        if (callbackId.empty())
            callbackId = callbackId_;
        // Empty once no shared_ptr to the registering connection remains, for example after
        // fechaConexoes.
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
    // The predicate also catches an answer stored before the wait began. On timeout, an answer
    // that arrives later stays in respostas_.
    if (!respostasCv_.wait_for(lock, prazo, [&] { return respostas_.contains(id); }))
        return std::nullopt;
    json r = std::move(respostas_[id]);
    respostas_.erase(id);
    return r;
}

// Works on a snapshot so envia runs without mutex_. Connections whose thread has ended are
// included, and for those the bytes only queue.
void CentralTestServer::enviaBruto(const std::string& bytes) {
    std::vector<std::shared_ptr<Conexao>> todas;
    {
        std::lock_guard lock(mutex_);
        todas = conexoes_;
    }
    for (auto& c : todas)
        envia(*c, bytes);
}

// The connection's thread does the writing. The byte on the nonblocking pipe wakes its poll in
// espera, so the queue is flushed at once instead of after the 20 ms timeout.
void CentralTestServer::envia(Conexao& c, std::string bytes) {
    {
        std::lock_guard lock(c.saidaMutex);
        c.saida.push_back(std::move(bytes));
    }
    const char x = 1;
    [[maybe_unused]] const auto n = ::write(c.acorda[1], &x, 1);
}

// The swap empties the list under mutex_. The joins run outside mutex_ because a connection thread
// inside trata needs that lock to finish.
void CentralTestServer::fechaConexoes() {
    std::vector<std::shared_ptr<Conexao>> todas;
    {
        std::lock_guard lock(mutex_);
        todas.swap(conexoes_);
        callbackId_.clear();
    }
    for (auto& c : todas) {
        // fechar is set before the wake-up byte, so the woken thread's espera returns false.
        c->fechar = true;
        const char x = 1;
        [[maybe_unused]] const auto n = ::write(c->acorda[1], &x, 1);
    }
    for (auto& c : todas)
        c->thread.join();
}

// The 20 ms poll bounds how long parando_ goes unseen. Accepted sockets are nonblocking, so espera
// does every wait.
void CentralTestServer::aceita() {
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
        // The thread is created under mutex_, so fechaConexoes, which takes the list under the
        // same lock, only sees connections whose thread exists.
        std::lock_guard lock(mutex_);
        c->id = ++aceitas_;
        conexoes_.push_back(c);
        c->thread = std::thread([this, c] { atende(*c); });
    }
}

// The zeroed address binds port 0, so the kernel picks a free loopback port. The socket never
// listens.
void CentralTestServer::reservaPorta() {
    reserva_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int um = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (reserva_ < 0 || ::setsockopt(reserva_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um) != 0 ||
        ::bind(reserva_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(reserva_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("CentralTestServer: cannot reserve a port");
    port_ = ntohs(a.sin_port);
}

// Returns on readiness, a wake-up or the timeout; callers simply retry. The pipe is read until
// empty so a leftover byte does not make every later poll return at once.
bool CentralTestServer::espera(Conexao& c, bool escrita, int ms) {
    pollfd p[2] = {{c.fd, static_cast<short>(escrita ? POLLOUT : POLLIN), 0}, {c.acorda[0], POLLIN, 0}};
    ::poll(p, 2, ms);
    if (p[1].revents & POLLIN) {
        char buf[64];
        while (::read(c.acorda[0], buf, sizeof buf) > 0) {
        }
    }
    return !c.fechar;
}

// Both paths return 0 for "try again": WANT_READ or WANT_WRITE under TLS, EAGAIN or EINTR over
// plain TCP. A recv of 0 means the peer closed and yields -1. ERR_clear_error keeps stale errors
// from reaching this thread's next SSL_get_error.
int CentralTestServer::recebe(Conexao& c, std::string& entrada) {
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

// A TLS write may first need to read, so WANT_READ waits for input and not for space. fechar is
// checked on every pass so a stuck writer still stops.
bool CentralTestServer::escreveTudo(Conexao& c, const std::string& dados) {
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

// The handshake is driven on the nonblocking socket by repeating SSL_accept with 20 ms waits. It
// fails after 10 s, on a hard error, or when the connection is told to close.
bool CentralTestServer::apertoDeMaos(Conexao& c) {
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

// Each pass flushes queued output, waits for input, reads, then handles each complete line. A
// partial line stays in entrada: "a\nb" handles "a" and keeps "b".
void CentralTestServer::atende(Conexao& c) {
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
        // Bytes already decrypted inside SSL are invisible to poll on fd, so the wait is skipped
        // while SSL_pending is nonzero.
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
    // close_notify is sent only if the connection was still healthy. shutdown rather than close
    // keeps fd valid until ~Conexao, and fechada is set last.
    if (c.ssl) {
        if (viva)
            SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
    }
    ::shutdown(c.fd, SHUT_RDWR);
    c.fechada = true;
}

// Lines that are not JSON objects get no answer. Every request is recorded before travado_ is
// checked, so a stalled server still records calls.
std::optional<std::string> CentralTestServer::trata(Conexao& c, const std::string& linha) {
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
    // With ecoa_, erro("registro recusado") and params {"callbackId":"x"} give the message
    // registro recusado: {"callbackId":"x"}.
    auto erro = [&](const std::string& texto) {
        r["error"] = {{"code", 1}, {"message", ecoa_ ? texto + ": " + params.dump() : texto}};
    };
    if (metodo == "DSAdmin.Connect") {
        // An empty senha_ accepts any password; otherwise params.password must equal it.
        if (recusaLogin_ || (!senha_.empty() && params.value("password", "") != senha_))
            erro("usuario ou senha invalidos");
        else
            r["result"] = true;
    } else if (metodo == "DSAdmin.RegisterCallback") {
        if (recusaRegistro_) {
            erro("registro recusado");
        } else {
            // A new registration replaces the earlier one, whichever connection made it.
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
        // The handler is copied and mutex_ released before the call, so the test's function may
        // call back into the server without deadlocking.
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

// Callers hold mutex_. After fechaConexoes has emptied the list, the result is null.
auto CentralTestServer::conexaoPorId(int id) -> std::shared_ptr<Conexao> {
    for (auto& c : conexoes_)
        if (c->id == id)
            return c;
    return nullptr;
}

} // namespace velmar::testing
