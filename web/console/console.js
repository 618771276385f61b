// The web console: sign-in, the live log (Server-Sent Events), the devices and their doors, events,
// the offline list, fingerprints and settings, all through /console/api/.

const $ = (id) => document.getElementById(id);
let csrf = '';
let feed = null;
const MAX_LINHAS = 2000;

function elemento(tag, props = {}, ...filhos) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'testid') el.dataset.testid = v;
    else if (k === 'text') el.textContent = v;
    else if (k in el) el[k] = v;
    else el.setAttribute(k, v);
  }
  for (const f of filhos) el.append(f);
  return el;
}

async function api(metodo, rota, corpo) {
  const opcoes = { method: metodo, headers: {}, credentials: 'same-origin' };
  if (metodo !== 'GET') {
    opcoes.headers['Content-Type'] = 'application/json';
    opcoes.headers['X-CSRF-Token'] = csrf;
    opcoes.body = JSON.stringify(corpo ?? {});
  }
  const resposta = await fetch('/console/api/' + rota, opcoes);
  let dados = {};
  try { dados = await resposta.json(); } catch { dados = {}; }
  if (resposta.status === 401 && rota !== 'login') mostraEntrada('Sessão expirada: entre novamente.');
  return { status: resposta.status, dados, resposta };
}

function mostraResultado(palavra) {
  const out = $('resultado');
  out.textContent = palavra ?? '';
  out.className = palavra === 'OK' ? 'ok' : 'falha';
}

function confirma(texto) {
  const dialogo = $('confirmacao');
  $('conf-texto').textContent = texto;
  return new Promise((resolve) => {
    dialogo.addEventListener('close', () => resolve(dialogo.returnValue === 'sim'), { once: true });
    dialogo.returnValue = '';
    dialogo.showModal();
  });
}

async function chamaConfirmando(texto, rota, corpo) {
  if (!(await confirma(texto))) return null;
  mostraResultado('…');
  const { dados } = await api('POST', rota, corpo);
  mostraResultado(dados.resultado ?? dados.erro);
  return dados;
}

// --- sign-in -------------------------------------------------------------------------------------
function mostraEntrada(erro) {
  if (feed) { feed.close(); feed = null; }
  csrf = '';
  $('console').hidden = true;
  $('sair').hidden = true;
  $('estado-central').hidden = true;
  $('entrada').hidden = false;
  $('erro-entrada').textContent = erro ?? '';
  $('senha').value = '';
  $('senha').focus();
}

function mostraConsole() {
  $('entrada').hidden = true;
  $('console').hidden = false;
  $('sair').hidden = false;
  $('estado-central').hidden = false;
  abreLog();
  atualizaDispositivos();
  carregaConfig();
}

async function entra(evento) {
  evento.preventDefault();
  const { status, dados, resposta } = await api('POST', 'login', { senha: $('senha').value });
  if (status === 200) {
    csrf = dados.csrf;
    mostraConsole();
  } else if (status === 429) {
    $('erro-entrada').textContent = `Muitas tentativas: aguarde ${resposta.headers.get('Retry-After') ?? ''} s.`;
  } else {
    $('erro-entrada').textContent = dados.erro ?? 'Senha incorreta';
  }
}

async function sai() {
  await api('POST', 'logout');
  mostraEntrada('');
}

// --- live log ------------------------------------------------------------------------------------
const ouvintesDoLog = [];

function abreLog() {
  if (feed) feed.close();
  feed = new EventSource('/console/api/log');
  const lista = $('log');
  feed.onopen = () => { $('estado-log').textContent = 'Ao vivo'; };
  feed.onerror = () => { $('estado-log').textContent = 'Reconectando…'; };
  feed.addEventListener('fim', () => { feed.close(); feed = null; $('estado-log').textContent = 'Sessão encerrada'; });
  feed.onmessage = (e) => {
    const noFim = lista.scrollTop + lista.clientHeight >= lista.scrollHeight - 4;
    const linhas = e.data.split('\n');
    for (const linha of linhas) {
      lista.append(elemento('li', { text: linha }));
      for (const ouvinte of ouvintesDoLog) ouvinte(linha);
    }
    while (lista.childElementCount > MAX_LINHAS) lista.firstElementChild.remove();
    if (noFim) lista.scrollTop = lista.scrollHeight;
    // Plugs and unplugs show in the log: the device list follows.
    if (linhas.some((l) => /plug|conectad|desconectad/i.test(l))) agendaDispositivos();
  };
}

// --- devices and doors ---------------------------------------------------------------------------
let timerDispositivos = null;
function agendaDispositivos() {
  clearTimeout(timerDispositivos);
  timerDispositivos = setTimeout(atualizaDispositivos, 200);
}

function cartaoControlador(ns) {
  const tempo = elemento('input', { type: 'number', min: 0, value: 3000, id: `tempo-${ns}`, testid: `pulse-time-${ns}` });
  const textoTempo = elemento('input', { type: 'number', min: 0, value: 5000, id: `texto-tempo-${ns}`, testid: `text-time-${ns}` });
  const texto = elemento('input', { maxlength: 64, id: `texto-${ns}`, testid: `text-${ns}` });
  const padrao = elemento('input', { maxlength: 64, id: `padrao-${ns}`, testid: `default-${ns}` });
  const pulso = (rele) => elemento('button', {
    type: 'button', text: `Pulsar relé ${rele}`, testid: `pulse-${ns}-${rele}`,
    onclick: () => chamaConfirmando(`Pulsar o relé ${rele} do controlador ${ns} por ${tempo.value} ms?`, 'comando',
      { numeroSerie: ns, nRele: rele, releTempo: tempo.value, texto: '', textoTempo: 0 }),
  });
  const rotulo = (texto, campo) => elemento('label', { htmlFor: campo.id, text: texto }, campo);
  return elemento('article', { className: 'cartao', testid: `device-${ns}` },
    elemento('h3', { text: ns }),
    elemento('div', { className: 'acoes' },
      rotulo('Tempo do relé (ms)', tempo),
      elemento('div', { className: 'par' }, pulso(1), pulso(2))),
    elemento('div', { className: 'acoes' },
      rotulo('Texto no visor', texto),
      rotulo('Tempo do texto (ms)', textoTempo),
      elemento('button', {
        type: 'button', text: 'Mostrar texto', testid: `text-send-${ns}`,
        onclick: () => chamaConfirmando(`Mostrar “${texto.value}” no controlador ${ns}?`, 'comando',
          { numeroSerie: ns, nRele: 0, releTempo: 0, texto: texto.value, textoTempo: textoTempo.value }),
      })),
    elemento('div', { className: 'acoes' },
      rotulo('Mensagem padrão', padrao),
      elemento('button', {
        type: 'button', text: 'Definir', testid: `default-send-${ns}`,
        onclick: () => chamaConfirmando(`Definir “${padrao.value}” como mensagem padrão de ${ns}?`, 'textoPadrao',
          { numeroSerie: ns, texto: padrao.value }),
      })));
}

async function atualizaDispositivos() {
  const { status, dados } = await api('GET', 'dispositivos');
  if (status !== 200) return;
  $('estado-central').textContent = 'Servidor central: ' + dados.central;
  const controladores = dados.dispositivos.filter((d) => d.tipo === 'plc').map((d) => d.ns);
  const leitores = dados.dispositivos.filter((d) => d.tipo !== 'plc').map((d) => d.ns);
  const area = $('controladores');
  // Cards stay as they are (with what was typed in them); only plugs and unplugs change the list.
  for (const cartao of [...area.children])
    if (!controladores.includes(cartao.dataset.testid.slice('device-'.length))) cartao.remove();
  for (const ns of controladores)
    if (!area.querySelector(`[data-testid="device-${CSS.escape(ns)}"]`)) area.append(cartaoControlador(ns));
  $('sem-dispositivos').hidden = controladores.length > 0;
  $('leitores').replaceChildren(...leitores.map((ns) => elemento('li', { text: ns, testid: `reader-${ns}` })));
  preencheSelect($('ev-ns'), controladores, 'Todos');
  preencheSelect($('cd-leitor'), leitores, null);
  preencheSelect($('cd-plc'), controladores, 'Nenhum');
}

function preencheSelect(select, valores, todos) {
  const atual = select.value;
  const opcoes = valores.map((v) => elemento('option', { value: v, text: v }));
  if (todos !== null) opcoes.unshift(elemento('option', { value: '', text: todos }));
  select.replaceChildren(...opcoes);
  if ([...select.options].some((o) => o.value === atual)) select.value = atual;
}

// --- events --------------------------------------------------------------------------------------
const PAGINA = 50;
let inicioEventos = 0;

function filtroEventos() {
  return new URLSearchParams({
    de: $('ev-de').value, ate: $('ev-ate').value, numeroSerie: $('ev-ns').value, busca: $('ev-busca').value,
  });
}

async function consultaEventos(inicio) {
  inicioEventos = Math.max(0, inicio);
  const filtro = filtroEventos();
  $('ev-csv').href = '/console/api/eventos.csv?' + filtro;
  filtro.set('inicio', inicioEventos);
  filtro.set('limite', PAGINA);
  const { status, dados } = await api('GET', 'eventos?' + filtro);
  if (status !== 200) return;
  if (dados.resultado !== 'OK') { mostraResultado(dados.resultado); return; }
  $('ev-corpo').replaceChildren(...dados.registros.map((r) => elemento('tr', {},
    ...[r.horario, r.nsPLC, r.nsLeitor, r.usuarioID, r.nRele, r.texto, r.metodo]
      .map((v) => elemento('td', { text: v ?? '' })))));
  const fim = inicioEventos + dados.registros.length;
  $('ev-pagina').textContent = dados.registros.length ? `${inicioEventos + 1} a ${fim}` : 'Nenhum evento';
  $('ev-anterior').disabled = inicioEventos === 0;
  $('ev-proxima').disabled = !dados.mais;
}

// --- offline list --------------------------------------------------------------------------------
async function carregaOffline() {
  const { status, dados } = await api('GET', 'offline');
  if (status !== 200) return;
  $('of-corpo').replaceChildren(...dados.entradas.map((e) => elemento('tr', { testid: `offline-${e.usuarioID}-${e.nsLeitor}` },
    ...[e.usuarioID, e.nsLeitor, e.numeroSerie, `${e.nRele} (${e.releTempo} ms)`, e.texto].map((v) => elemento('td', { text: v })),
    elemento('td', {}, elemento('button', {
      type: 'button', className: 'secundario', text: 'Excluir', testid: `offline-remove-${e.usuarioID}-${e.nsLeitor}`,
      'aria-label': `Excluir ${e.usuarioID} em ${e.nsLeitor}`,
      onclick: async () => {
        if (await chamaConfirmando(`Excluir a entrada de ${e.usuarioID} no leitor ${e.nsLeitor}?`, 'offline/excluir',
          { usuarioID: e.usuarioID, nsLeitor: e.nsLeitor })) carregaOffline();
      },
    })))));
}

async function adicionaOffline(evento) {
  evento.preventDefault();
  const corpo = {
    usuarioID: $('of-usuario').value, nsLeitor: $('of-leitor').value, numeroSerie: $('of-plc').value,
    nRele: $('of-rele').value, releTempo: $('of-rele-tempo').value, texto: $('of-texto').value,
    textoTempo: $('of-texto-tempo').value,
  };
  if (await chamaConfirmando(`Adicionar ${corpo.usuarioID} à lista offline?`, 'offline', corpo)) carregaOffline();
}

// --- fingerprints --------------------------------------------------------------------------------
async function cadastra(evento) {
  evento.preventDefault();
  const leitor = $('cd-leitor').value;
  const corpo = { nsLeitor: leitor, numeroSerie: $('cd-plc').value, usuarioID: $('cd-usuario').value, idxDedo: $('cd-dedo').value };
  if (!(await confirma(`Cadastrar o dedo ${corpo.idxDedo} de ${corpo.usuarioID} no leitor ${leitor || 'padrão'}?`))) return;
  mostraResultado('…');
  const mensagens = $('cd-mensagens');
  mensagens.replaceChildren(elemento('li', { text: 'Aguardando o leitor…' }));
  // The reader's prompts come through the live log while the call waits for the finger: what the
  // controller is told to show, and the reader's own messages.
  const PROMPTS = /(COLOQUE O DEDO|CADASTRAMENTO OK|DIGITAL DUPLICADA|TEMPO ACABOU)|FingerMSG.*MSG: (.*)|(Imagem Capturada)/;
  const ouvinte = (linha) => {
    const m = PROMPTS.exec(linha);
    if (m) mensagens.append(elemento('li', { text: m[1] ?? m[2] ?? m[3] }));
  };
  // The prompts that follow the answer (the log is a moment behind it) are shown too: the listener
  // stays until the next enrolment replaces it.
  ouvintesDoLog.splice(0, ouvintesDoLog.length, ouvinte);
  const { dados } = await api('POST', 'digitais/cadastrar', corpo);
  // Enrolled, the call answers the finger's template text; otherwise a word.
  const palavra = dados.resultado ?? dados.erro ?? '';
  const cadastrada = palavra.length > 40;
  mostraResultado(cadastrada ? 'OK' : palavra);
  mensagens.append(elemento('li', { text: cadastrada ? 'Digital cadastrada.' : palavra === 'TIME OUT' ? 'Tempo esgotado.' : palavra }));
  listaDigitais();
}

async function listaDigitais(evento) {
  evento?.preventDefault();
  const { status, dados } = await api('GET', 'digitais?' + new URLSearchParams({ usuarioID: $('dg-usuario').value }));
  if (status !== 200) return;
  $('dg-corpo').replaceChildren(...dados.digitais.map((d) => elemento('tr', { testid: `finger-${d.usuarioID}-${d.idxDedo}` },
    elemento('td', { text: d.usuarioID }), elemento('td', { text: d.idxDedo }),
    elemento('td', {}, elemento('button', {
      type: 'button', className: 'secundario', text: 'Excluir', testid: `finger-remove-${d.usuarioID}-${d.idxDedo}`,
      'aria-label': `Excluir o dedo ${d.idxDedo} de ${d.usuarioID}`,
      onclick: async () => {
        if (await chamaConfirmando(`Excluir o dedo ${d.idxDedo} de ${d.usuarioID}?`, 'digitais/excluir',
          { usuarioID: d.usuarioID, idxDedo: d.idxDedo })) listaDigitais();
      },
    })))));
}

// --- settings ------------------------------------------------------------------------------------
// The keys the window shows, with its words.
const CHAVES = [
  { secao: 'CONFIG', chave: 'PORTA_TCP', rotulo: 'Porta TCP', tipo: 'number' },
  { secao: 'CONFIG', chave: 'COMANDO_TECLADO', rotulo: 'Página de Processamento', tipo: 'url' },
  { secao: 'CONFIG', chave: 'USAR_METODO_POST', rotulo: 'Usar metodo', opcoes: [['1', 'Post'], ['0', 'Get']] },
  { secao: 'CONFIG', chave: 'COMANDO_BMP', rotulo: 'Página de processamento BMP', tipo: 'url' },
  { secao: 'CONFIG', chave: 'USAR_PROXY', rotulo: 'Usar servidor Korvenhall', opcoes: [['1', 'Sim'], ['0', 'Não']] },
  { secao: 'CONFIG', chave: 'CACHE', rotulo: 'Cache dos códigos', opcoes: [['0', 'Automático'], ['1', 'Manual'], ['2', 'Desativado']] },
  { secao: 'PROTECAO', chave: 'SENHA_CONFIG', rotulo: 'Senha da tela de Configuração (Mín. 5 Caracteres)', tipo: 'password' },
];

async function carregaConfig() {
  const area = $('config');
  if (!area.childElementCount) {
    for (const c of CHAVES) {
      const id = `cfg-${c.chave}`;
      const campo = c.opcoes
        ? elemento('select', { id, testid: `settings-${c.chave}` }, ...c.opcoes.map(([v, t]) => elemento('option', { value: v, text: t })))
        : elemento('input', { id, type: c.tipo, testid: `settings-${c.chave}`, autocomplete: 'off' });
      area.append(elemento('div', { className: 'chave' },
        elemento('label', { htmlFor: id, text: c.rotulo }, campo),
        elemento('button', {
          type: 'button', text: 'Salvar', testid: `settings-save-${c.chave}`, 'aria-label': `Salvar ${c.rotulo}`,
          onclick: () => chamaConfirmando(c.tipo === 'password' ? 'Trocar a senha da tela de Configuração?'
            : `Gravar ${c.rotulo} = “${campo.value}”?`, 'config',
          { secao: c.secao, identificador: c.chave, valor: campo.value }),
        })));
    }
  }
  for (const c of CHAVES) {
    if (c.tipo === 'password') continue;
    const { status, dados } = await api('GET', 'config?' + new URLSearchParams({ secao: c.secao, identificador: c.chave }));
    if (status === 200) $(`cfg-${c.chave}`).value = dados.valor;
  }
}

// --- tabs and start ------------------------------------------------------------------------------
function mostraAba(id) {
  for (const botao of document.querySelectorAll('.abas button')) {
    const ativa = botao.dataset.aba === id;
    botao.toggleAttribute('aria-current', ativa);
    if (ativa) botao.setAttribute('aria-current', 'page');
    $(botao.dataset.aba).hidden = !ativa;
  }
  if (id === 'aba-offline') carregaOffline();
  if (id === 'aba-digitais') listaDigitais();
}

async function inicia() {
  const hoje = new Date();
  const iso = new Date(hoje.getTime() - hoje.getTimezoneOffset() * 60000).toISOString().slice(0, 10);
  $('ev-de').value = iso;
  $('ev-ate').value = iso;
  $('form-entrada').addEventListener('submit', entra);
  $('sair').addEventListener('click', sai);
  $('form-eventos').addEventListener('submit', (e) => { e.preventDefault(); consultaEventos(0); });
  $('ev-anterior').addEventListener('click', () => consultaEventos(inicioEventos - PAGINA));
  $('ev-proxima').addEventListener('click', () => consultaEventos(inicioEventos + PAGINA));
  $('form-offline').addEventListener('submit', adicionaOffline);
  $('form-cadastro').addEventListener('submit', cadastra);
  $('form-digitais').addEventListener('submit', listaDigitais);
  for (const botao of document.querySelectorAll('.abas button'))
    botao.addEventListener('click', () => mostraAba(botao.dataset.aba));
  mostraAba('aba-portas');
  setInterval(() => { if (csrf) atualizaDispositivos(); }, 5000);

  const { dados } = await api('GET', 'estado');
  $('sem-senha').hidden = dados.senhaDefinida !== false;
  // A sign-in typed while this answer was on its way has decided already.
  if (!csrf) {
    if (dados.autenticado) {
      csrf = dados.csrf;
      mostraConsole();
    } else {
      mostraEntrada('');
    }
  }
  // The page knows whether it is signed in (tests wait for this).
  document.body.dataset.pronta = '1';
}

inicia();
