// HTTP and HTTPS requests with cpp-httplib.
#include "HttpLibRequester.h"

#include "UrlEncoding.h"
#include "base/TextRules.h"

#include <httplib.h>
#include <openssl/x509.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace velmar {

namespace {

// Splits "scheme://host[:port]/path?query" into "scheme://host[:port]" and "/path?query".
bool separaEndereco(const std::string& endereco, std::string& origem, std::string& caminho) {
    const auto sep = endereco.find("://");
    if (sep == std::string::npos)
        return false;
    const std::string esquema = text::toLowerAscii(endereco.substr(0, sep));
    if (esquema != "http" && esquema != "https")
        return false;
    const auto inicioCaminho = endereco.find_first_of("/?", sep + 3);
    const std::string hostPorta = endereco.substr(
        sep + 3, inicioCaminho == std::string::npos ? std::string::npos : inicioCaminho - sep - 3);
    if (hostPorta.empty())
        return false;
    origem = esquema + "://" + hostPorta;
    caminho = inicioCaminho == std::string::npos ? "/" : endereco.substr(inicioCaminho);
    if (caminho.front() != '/')
        caminho.insert(caminho.begin(), '/');
    return true;
}

std::string mensagemErro(httplib::Client& cliente, httplib::Error erro) {
    std::string msg = "falha na conexao: " + httplib::to_string(erro);
    if (erro == httplib::Error::SSLServerVerification) {
        const long codigo = cliente.get_openssl_verify_result();
        msg += " (" + std::string(X509_verify_cert_error_string(codigo)) + ")";
    }
    return msg;
}

} // namespace

HttpLibRequester::~HttpLibRequester() {
    liberaSockets();
}

void HttpLibRequester::guardaSocket(int fd) {
    std::lock_guard lock(sinal);
    if (cancelado) {
        // Cancelled while the library was still resolving the address: a socket that is not yet
        // connected ignores shutdown, so it is swapped for one that cannot connect at all and the
        // connect fails at once. The descriptor stays the library's, which closes it as usual.
        const int inutil = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (inutil >= 0) {
            ::dup2(inutil, fd);
            ::close(inutil);
        }
        return;
    }
    const int dup = ::dup(fd);
    if (dup >= 0)
        duplicatas.push_back(dup);
}

void HttpLibRequester::liberaSockets() {
    std::lock_guard lock(sinal);
    for (int fd : duplicatas)
        ::close(fd);
    duplicatas.clear();
}

void HttpLibRequester::cancela() {
    std::lock_guard lock(sinal);
    cancelado = true;
    for (int fd : duplicatas)
        ::shutdown(fd, SHUT_RDWR);
}

HttpClientReply HttpLibRequester::envia(const HttpClientRequest& pedido) {
    HttpClientReply resposta;
    {
        std::lock_guard lock(sinal);
        if (cancelado) {
            resposta.erro = "requisicao cancelada";
            return resposta;
        }
    }
    std::string origem, caminho;
    // Whatever is left above ASCII after codificaURL goes out as escaped UTF-8 bytes.
    if (!separaEndereco(escapeNonAsciiBytes(pedido.endereco), origem, caminho)) {
        resposta.erro = "endereco invalido";
        return resposta;
    }

    httplib::Client cliente(origem);
    if (!cliente.is_valid()) {
        resposta.erro = "endereco invalido";
        return resposta;
    }
    cliente.set_connection_timeout(std::chrono::milliseconds(std::max(1, pedido.conexaoTimeOutMs)));
    cliente.set_read_timeout(std::chrono::milliseconds(std::max(1, pedido.leituraTimeOutMs)));
    cliente.set_follow_location(false);
    cliente.set_keep_alive(false);
    // The address is sent exactly as escaped here, not escaped a second time by the library.
    cliente.set_url_encode(false);
    cliente.enable_server_certificate_verification(true);
    cliente.set_socket_options([this](int fd) { guardaSocket(fd); });

    const httplib::Headers cabecalhos{{"Content-Type", pedido.contentType}};
    httplib::Result res = pedido.post ? cliente.Post(caminho, pedido.corpo, pedido.contentType.c_str())
                                      : cliente.Get(caminho, cabecalhos);
    if (!res) {
        resposta.erro = mensagemErro(cliente, res.error());
    } else {
        resposta.status = res->status;
        resposta.corpo = res->body;
        resposta.ok = res->status >= 200 && res->status < 300;
        if (!resposta.ok)
            resposta.erro = "HTTP " + std::to_string(res->status);
    }
    // The client's destructor closes its socket; ours, the duplicates, go here.
    liberaSockets();
    return resposta;
}

} // namespace velmar
