// A small client of VelmarSrv's /datasnap/rest endpoint: builds the method URL from the arguments,
// keeps the session the server hands out (Pragma: dssession=...) and reads the JSON answer.
// Used by the generated proxy js/serverfunctions.js.

function ServerFunctionExecutor(className, connectionInfo) {
  this.className = className;
  this.connectionInfo = connectionInfo || {};
}

// One session for the whole page, shared by every proxy object.
ServerFunctionExecutor.sessionId = null;

// The API key the page was given, kept in the tab's session storage (gone when the tab closes); sent
// as "Authorization: Bearer" with every call when set.
ServerFunctionExecutor.chaveStorage = "velmarsrv.chave";
ServerFunctionExecutor.chave = function () {
  try {
    return window.sessionStorage.getItem(ServerFunctionExecutor.chaveStorage) || "";
  } catch (e) {
    return "";
  }
};
ServerFunctionExecutor.defineChave = function (chave) {
  try {
    if (chave)
      window.sessionStorage.setItem(ServerFunctionExecutor.chaveStorage, chave);
    else
      window.sessionStorage.removeItem(ServerFunctionExecutor.chaveStorage);
  } catch (e) {
    // Storage refused (private mode): the key is not kept.
  }
};

ServerFunctionExecutor.prototype.getMethodURL = function (methodName, args) {
  var url = (this.connectionInfo.urlPath || "") + "/datasnap/rest/" +
            encodeURIComponent(this.className) + "/" + encodeURIComponent(methodName);
  for (var i = 0; i < args.length; i++) {
    var value = args[i] === undefined || args[i] === null ? "" : String(args[i]);
    url += "/" + encodeURIComponent(value);
  }
  return url;
};

// Calls the method with GET and hands callback(error, result) the method's text or the error.
ServerFunctionExecutor.prototype.executeMethod = function (methodName, args, callback) {
  var request = new XMLHttpRequest();
  request.open("GET", this.getMethodURL(methodName, args), true);
  request.setRequestHeader("Accept", "application/json");
  if (ServerFunctionExecutor.sessionId)
    request.setRequestHeader("Pragma", "dssession=" + ServerFunctionExecutor.sessionId);
  var chave = ServerFunctionExecutor.chave();
  if (chave)
    request.setRequestHeader("Authorization", "Bearer " + chave);
  request.onload = function () {
    var pragma = request.getResponseHeader("Pragma") || "";
    var match = /dssession=([^,\s]+)/.exec(pragma);
    if (match)
      ServerFunctionExecutor.sessionId = match[1];
    var answer = null;
    try {
      answer = JSON.parse(request.responseText);
    } catch (e) {
      answer = null;
    }
    if (!callback)
      return;
    if (request.status === 200 && answer && answer.result)
      callback(null, answer.result[0]);
    else
      callback(answer && answer.error ? answer.error : "HTTP " + request.status, null);
  };
  request.onerror = function () {
    if (callback)
      callback("sem resposta do servidor", null);
  };
  request.send();
};
