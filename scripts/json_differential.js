// The JavaScript side of scripts/json-differential.sh (run it through that script).
//
// Generates JSON documents, paths into them and changes from a fixed seed, evaluates each the
// way the script engine that the document imitates does (the document a global variable "da",
// each read a piece of script with the path in it), hands the same cases to the JsonDocument
// driver and prints the mismatches grouped by kind.
//
// Where the engine loses data, the expected value is the sound one, and the engine's own
// answer is not what is checked:
// - JSON text: a string is written with its U+2400 (the document's stand-in for a backslash)
//   as an escaped backslash, so that the text reads back as the same value; the engine wrote
//   the JSON first and then turned U+2400 into a bare backslash, which reads as an escape.
// - Member names: the list holds every name as it is (an empty one, one with CR LF or a zero
//   byte); the engine passed them as one text joined with CR LF.
// - Leaf values: each value is converted on its own, so a zero byte cuts that value and not the
//   whole list; values are still joined and split at the separator, as described.
//
//   node scripts/json_differential.js DRIVER [DOCUMENTS] [SEED] [WORK-DIR]
'use strict';
const vm = require('vm');
const fs = require('fs');
const path = require('path');
const os = require('os');
const { spawnSync } = require('child_process');

const driver = process.argv[2];
const documentCount = Number(process.argv[3] || 60000);
const seed = Number(process.argv[4] || 20260712);
const workDir = process.argv[5] || fs.mkdtempSync(path.join(os.tmpdir(), 'json-differential-'));

// --- seeded choices (mulberry32) ---------------------------------------------------------------
let state = seed >>> 0;
function random() {
  state = (state + 0x6d2b79f5) | 0;
  let t = Math.imul(state ^ (state >>> 15), 1 | state);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];
const chance = (p) => random() < p;

// --- code page 936 ---------------------------------------------------------------------------
// The characters code page 936 holds: ASCII, the euro sign at 0x80 and every two-byte code
// (without the private-use area, which the platform conversion does not map).
const cp936 = new Set(['\u20ac']);
{
  const gbk = new TextDecoder('gbk');
  for (let lead = 0x81; lead <= 0xfe; ++lead) {
    for (let trail = 0x40; trail <= 0xfe; ++trail) {
      if (trail === 0x7f) continue;
      const c = gbk.decode(Uint8Array.of(lead, trail));
      const code = c.codePointAt(0);
      if (c.length === 1 && c !== '\ufffd' && !(code >= 0xe000 && code <= 0xf8ff)) cp936.add(c);
    }
  }
}
// A text as it comes back from code page 936: every character it lacks is "?".
function throughCp936(text) {
  let out = '';
  for (const c of text) out += c.codePointAt(0) < 0x80 || cp936.has(c) ? c : '?';
  return out;
}
// Program text handed over or read out: the conversion ends at the first zero.
function asProgramText(text) {
  const zero = text.indexOf('\0');
  return throughCp936(zero < 0 ? text : text.slice(0, zero));
}
const SEPARATOR = '[2020年7月20日20时0分0秒]';
// The program's Split: the piece before each separator is kept even when empty, the rest after
// the last one only when not empty; an empty text gives nothing.
function split(text, separator) {
  if (text === '') return [];
  const pieces = text.split(separator);
  if (pieces[pieces.length - 1] === '') pieces.pop();
  return pieces;
}

// --- the engine ------------------------------------------------------------------------------
const escapable = /[\\"\u0000-\u001f\u007f-\u009f\u00ad\u0600-\u0604\u070f\u17b4\u17b5\u200c-\u200f\u2028-\u202f\u2060-\u206f\ufeff\ufff0-\uffff]/g;
const meta = { '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r', '"': '\\"', '\\': '\\\\' };
const backslashes = (s) => s.replace(/\u2400/g, '\\');
function quote(s) {
  return '"' + backslashes(s).replace(escapable, (c) => meta[c] || '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')) + '"';
}
// JSON text as the engine's JSON implementation writes it (members in the engine's order).
function stringify(v) {
  if (v === null) return 'null';
  switch (typeof v) {
    case 'string': return quote(v);
    case 'number': return isFinite(v) ? String(v) : 'null';
    case 'boolean': return String(v);
  }
  if (Array.isArray(v)) return '[' + Array.from(v, (e) => (e === undefined ? 'null' : stringify(e))).join(',') + ']';
  const members = [];
  for (const k of Object.keys(v)) if (v[k] !== undefined) members.push(quote(k) + ':' + stringify(v[k]));
  return '{' + members.join(',') + '}';
}
const kind = (v) => Object.prototype.toString.call(v);

// One script context serves every document in turn (a new one for each costs more than the
// whole evaluation); `da` is set to the document's value before each piece of script.
const context = vm.createContext({});
vm.runInContext("var da = null, str_Code = String.fromCharCode(9216), str_reg = new RegExp(str_Code, 'g')", context);
class Engine {
  constructor(text) {
    this.context = { da: null };
    try {
      this.context.da = text === '' ? null : JSON.parse(text);
    } catch (e) {
      this.context.da = null;
    }
  }
  evaluate(script) {
    context.da = this.context.da;
    context.__value = this.context.__value;
    try {
      return { ok: true, value: vm.runInContext(script, context) };
    } catch (e) {
      return { ok: false };
    } finally {
      this.context.da = context.da;
    }
  }
  normalize(p) {
    if (p.startsWith('da')) {
      const r = this.evaluate(p);
      if (r.ok && r.value != null) return p;
    }
    return p === '' ? 'da' : p[0] === '[' ? 'da' + p : 'da.' + p;
  }
  at(p) {
    const r = this.evaluate(this.normalize(p));
    return r.ok ? r.value : undefined;
  }
}

function textOf(v) {
  return v == null ? '' : asProgramText(backslashes(v.toString()));
}
function jsonOf(v) {
  return v === undefined ? '' : asProgramText(stringify(v));
}
function copyOf(jsonText) {
  const copy = new Engine(jsonText);
  return asProgramText(stringify(copy.context.da));
}
function leavesOf(v, recursive) {
  if (v === null || typeof v !== 'object') return [];
  const texts = [];
  const walk = (node) => {
    for (const k in node) {
      const child = node[k];
      if (child === null || child === undefined) continue;
      if (typeof child === 'object') {
        if (recursive) walk(child);
      } else {
        texts.push(asProgramText(backslashes(String(child))));
      }
    }
  };
  walk(v);
  return split(texts.join(SEPARATOR), SEPARATOR);
}
const typeNumber = { '[object String]': 6, '[object Array]': 5, '[object Object]': 4, '[object Number]': 2, '[object Boolean]': 1 };

function readPath(engine, p) {
  const v = engine.at(p);
  const first = Array.isArray(v) && v.length > 0 ? v[0] : undefined;
  const number = v === undefined ? 0 : Number(v);
  return {
    text: textOf(v),
    json: jsonOf(v),
    type: v == null ? 0 : typeNumber[kind(v)] ?? -1,
    count: Array.isArray(v) ? v.length : 0,
    exists: v != null,
    number: Number.isNaN(number) ? 0 : number,
    names: kind(v) === '[object Object]' ? Object.keys(v).map((k) => throughCp936(backslashes(k))) : [],
    leaves: leavesOf(v, false),
    allLeaves: leavesOf(v, true),
    copy: copyOf(jsonOf(v)),
    element0: typeof first === 'string' ? textOf(first) : '',
    element0Json: jsonOf(first),
  };
}

// The merge of a JSON value into an object member by member.
function extend(target, source) {
  for (const k in source) {
    const t = target[k];
    if (t === undefined || typeof t === 'string' || typeof t === 'boolean') target[k] = source[k];
    else if (t !== null && typeof t === 'object') extend(t, source[k]);
    else throw new Error('merge into a number');
  }
  return target;
}

function change(docText, [p, value, asJson]) {
  const engine = new Engine(docText);
  const target = engine.normalize(p);
  engine.context.__value = asJson ? null : asProgramText(value).replace(/\\/g, '\u2400');
  let ok;
  if (asJson) {
    const current = engine.at(p);
    try {
      const parsed = JSON.parse(asProgramText(value));
      if (kind(current) === '[object Object]') {
        extend(current, parsed);
        ok = true;
      } else {
        engine.context.__value = parsed;
        ok = engine.evaluate(target + ' = __value').ok;
      }
    } catch (e) {
      ok = false;
    }
  } else {
    ok = engine.evaluate(target + ' = __value').ok;
  }
  const root = engine.context.da;
  return { ok, whole: asProgramText(stringify(root)), text: textOf(engine.at(p)), copy: copyOf(jsonOf(root)) };
}

// --- generated documents ---------------------------------------------------------------------
const KEYS = ['a', 'b', 'c', 'name', 'list', 'data', 'vod_name', 'total', 'page', 'length', 'da', '中文', '名字',
  '0', '1', '2', '10', '01', '-1', '1.5', '007', '4294967294', '4294967295', '', 'a b', 'x\r\ny', 'n\u0000ul',
  'k\u2400', 'back\\slash', 'it\'s', 'br]ket'];
const CHARS = ['a', 'b', 'z', ' ', '1', '中', '文', '电', '视', 'é', 'Ａ', '　', '€', '"', '\\', '\u2400', '\n', '\r',
  '\t', '\u0000', '\u0001', '\u007f', '\u0080', '\u00ad', '\u2028', '\ufeff', '😀', '\ud800', '\udc00', '\'', '/', '#', '$'];
const NUMBERS = ['0', '1', '-1', '2.5', '2.50', '1e21', '1e-7', '123456789', '0.1', '-0', '1e400', '-1e400', '5',
  '1E2', '0.30000000000000004', '9007199254740993', '1e-400'];

function randomString() {
  let s = '';
  const length = below(7);
  for (let i = 0; i < length; ++i) s += pick(CHARS);
  if (chance(0.02)) s += SEPARATOR + pick(CHARS);
  return s;
}
// A generated value: its JSON text is written by writeJson with the spelling chosen there.
function randomValue(depth) {
  const r = random();
  if (depth < 4 && r < 0.2) return { array: Array.from({ length: below(5) }, () => randomValue(depth + 1)) };
  if (depth < 4 && r < 0.4) return { object: Array.from({ length: below(6) }, () => [pick(KEYS), randomValue(depth + 1)]) };
  if (r < 0.7) return { string: randomString() };
  if (r < 0.88) return { number: pick(NUMBERS) };
  return { literal: pick(['true', 'false', 'null']) };
}
function writeString(s) {
  let out = '"';
  for (let i = 0; i < s.length; ++i) {
    const c = s[i];
    const code = c.charCodeAt(0);
    const lone = code >= 0xd800 && code <= 0xdfff &&
      !(code <= 0xdbff && i + 1 < s.length && s.charCodeAt(i + 1) >= 0xdc00 && s.charCodeAt(i + 1) <= 0xdfff);
    const mustEscape = c === '"' || c === '\\' || code < 0x20 || lone;
    if (!lone && code >= 0xd800 && code <= 0xdbff) {
      // A pair: both halves raw or both escaped.
      out += chance(0.3) ? '\\u' + code.toString(16) + '\\u' + s.charCodeAt(i + 1).toString(16) : c + s[i + 1];
      ++i;
    } else if (mustEscape || chance(0.15)) {
      const short = { '"': '\\"', '\\': '\\\\', '\n': '\\n', '\r': '\\r', '\t': '\\t' }[c];
      const hex = code.toString(16).padStart(4, '0');
      out += short && chance(0.7) ? short : '\\u' + (chance(0.5) ? hex : hex.toUpperCase());
    } else {
      out += c;
    }
  }
  return out + '"';
}
function writeJson(v) {
  const blank = () => (chance(0.1) ? pick([' ', '\n', '\t', '\r\n ']) : '');
  if ('array' in v) return '[' + blank() + v.array.map(writeJson).join(',' + blank()) + ']';
  if ('object' in v) return '{' + v.object.map(([k, e]) => blank() + writeString(k) + blank() + ':' + writeJson(e)).join(',') + '}';
  if ('string' in v) return writeString(v.string);
  return v.number ?? v.literal;
}
function randomDocument() {
  const r = random();
  if (r < 0.02) return pick(['', 'null', '{', '{"a":1,}', "{'a':1}", '[1,]', '{"a":01}', '"\\x"', '{"a":"\\u12"}']);
  if (r < 0.07) return writeJson(randomValue(1));
  const root = { object: Array.from({ length: 1 + below(6) }, () => [pick(KEYS), randomValue(1)]) };
  if (chance(0.15)) root.object.push(['list', { array: Array.from({ length: 1 + below(3) }, () => randomValue(2)) }]);
  return writeJson(root);
}

// --- generated paths -------------------------------------------------------------------------
const identifier = /^[A-Za-z_$\u4e00-\u9fff][\w$\u4e00-\u9fff]*$/;
const canonicalIndex = (k) => /^(0|[1-9]\d*)$/.test(k) && Number(k) <= 4294967294;
// A step written as a path writes it; null when a path cannot name it.
function writeStep(name, first, tags) {
  if (typeof name === 'number') return '[' + name + ']';
  if (/[\u0000\r\n\u2028\u2029'\\\u2400]/.test(name)) return null;
  if (canonicalIndex(name) && chance(0.5)) return '[' + name + ']';
  if (identifier.test(name) && chance(0.7)) return (first ? '' : '.') + name;
  if (name === 'length') tags.add('length');
  return "['" + name + "']";
}
// A path into `root` with what it meets on the way: kinds of steps that a mismatch may come from.
function randomPath(root) {
  const tags = new Set();
  let text = '';
  let v = root;
  const steps = below(4);
  for (let i = 0; i < steps; ++i) {
    let name;
    if (Array.isArray(v)) {
      const r = random();
      if (r < 0.15) { name = 'length'; tags.add('length'); }
      else if (r < 0.25) { name = String(below(v.length + 1)); tags.add('quoted index on an array'); text += "['" + name + "']"; v = v[name]; continue; }
      else name = below(v.length + 1);
    } else if (v !== null && typeof v === 'object') {
      const keys = Object.keys(v);
      name = keys.length && chance(0.8) ? pick(keys) : pick(['missing', 'length', 'x']);
      if (name === 'length' && !('length' in v)) tags.add('length');
    } else if (typeof v === 'string') {
      if (chance(0.5)) { name = 'length'; tags.add('length'); }
      else { name = below(v.length + 1); tags.add('index into a string'); }
    } else {
      name = pick(['missing', 'length']);
      if (name === 'length') tags.add('length');
    }
    const written = writeStep(name, text === '', tags);
    if (written === null) break;
    text += written;
    v = v == null ? undefined : v[name];
  }
  if (chance(0.1)) text = text === '' ? 'da' : text[0] === '[' ? 'da' + text : 'da.' + text;
  return { text, tags };
}

function randomChange(root) {
  // A member of an object or an element of an array: where an assignment of the engine either
  // stores the value or fails, as the document does.
  const { text, tags } = randomPath(root);
  const engine = new Engine('null');
  engine.context.da = root;
  if (tags.size) return null;
  const member = text === '' ? 'x' : text;
  // A script stores nothing, and fails nothing, when it sets a member of a number or a string
  // or a named member of an array: such changes are not generated.
  const absolute = engine.normalize(member);
  const parentText = absolute.replace(/(\.[^.[\]]+|\[[^\]]*\])$/, '');
  if (parentText !== absolute) {
    const found = engine.evaluate(parentText);
    const parent = found.ok ? found.value : undefined;
    if (Array.isArray(parent) && !/^\[\d+\]$/.test(absolute.slice(parentText.length))) return null;
    if (parent != null && typeof parent !== 'object') return null;
  }
  // Into an object a JSON object is merged member by member. Only the merges with a defined
  // outcome are generated: a member that the target lacks or holds as a string or a boolean is
  // replaced, an object member merged with an object.
  const target = engine.at(member);
  if (kind(target) === '[object Object]') {
    const source = {};
    for (const name of ['9', 'z', '1', 'new', '2', 'b']) {
      const t = target[name];
      if (chance(0.5)) continue;
      if (t === undefined || typeof t === 'string' || typeof t === 'boolean') source[name] = pick(['v\\w', 1, { 0: 0, k: 'x' }, true]);
      else if (kind(t) === '[object Object]') source[name] = { 33: 'three', qq: 'x\\y' };
    }
    return [member, JSON.stringify(source), true];
  }
  if (chance(0.6)) return [member, pick(['C:\\dir\\f', 'a\\u0041', '\\', '中\\文', 'plain', 'x\\"y', '\\\\server']), false];
  return [member, pick(['{"9":1,"z":2,"1":3}', '{"new":"v\\\\w"}', '[1,"\\\\"]', '"s"', '7', '{"2":"two","b":{"0":0}}']), true];
}

// --- the run ---------------------------------------------------------------------------------
const casesFile = path.join(workDir, 'cases.jsonl');
const expected = [];
const caseLines = [];
const caseTags = [];
for (let n = 0; n < documentCount; ++n) {
  const doc = randomDocument();
  const engine = new Engine(asProgramText(doc));
  const root = engine.context.da;
  const paths = [];
  const tags = [];
  const pathCount = 4 + below(6);
  for (let i = 0; i < pathCount; ++i) {
    const p = i === 0 ? { text: '', tags: new Set() } : randomPath(root);
    paths.push(p.text);
    tags.push([...p.tags]);
  }
  const sets = [];
  for (let i = below(3); i > 0 && root !== null && typeof root === 'object'; --i) {
    const c = randomChange(root);
    if (c) sets.push(c);
  }
  caseLines.push(JSON.stringify({ doc, paths, sets }));
  caseTags.push(tags);
  expected.push({
    parse: root != null,
    whole: asProgramText(stringify(root)),
    paths: paths.map((p) => readPath(engine, p)),
    sets: sets.map((s) => change(asProgramText(doc), s)),
  });
}
fs.writeFileSync(casesFile, caseLines.join('\n') + '\n');

const run = spawnSync(driver, [], { input: fs.readFileSync(casesFile), maxBuffer: 1 << 30 });
if (run.status !== 0) {
  console.error('the driver failed: status ' + run.status + ' ' + (run.signal || '') + '\n' + run.stderr);
  process.exit(2);
}
const answers = run.stdout.toString('utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
if (answers.length !== documentCount) {
  console.error(`the driver answered ${answers.length} of ${documentCount} cases`);
  process.exit(2);
}

// --- comparison, grouped by kind -------------------------------------------------------------
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const sortedKeys = (text) => {
  try {
    const order = (v) => (v && typeof v === 'object' && !Array.isArray(v)
      ? Object.fromEntries(Object.keys(v).sort().map((k) => ['_' + k, order(v[k])]))
      : Array.isArray(v) ? v.map(order) : v);
    return JSON.stringify(order(JSON.parse(text)));
  } catch (e) {
    return null;
  }
};
function explain(operation, want, got, tags, doc) {
  for (const tag of ['quoted index on an array', 'index into a string', 'length']) if (tags.includes(tag)) return tag;
  if (operation === 'names' && Array.isArray(got)) {
    if (want.some((n) => n === '' || /\r\n|\0/.test(n))) return 'a member name that is empty or holds CR LF or a zero';
    if (same([...want].sort(), [...got].sort())) return 'member order';
  }
  if (/leaves/i.test(operation) && Array.isArray(got)) {
    if (got.some((v) => v.includes(SEPARATOR))) return 'the leaf separator missed after a one-byte € (0x80)';
    if (/\\u0000/.test(doc)) return 'a zero byte in a leaf value ends the list';
    // The order of the values also decides which empty value is the last one, which the
    // split drops.
    const filled = (list) => list.filter((v) => v !== '').sort();
    if (same(filled(want), filled(got))) return 'member order';
  }
  if (typeof want === 'string' && typeof got === 'string') {
    const w = sortedKeys(want);
    if (w !== null && w === sortedKeys(got)) return 'member order';
    if (/\\|\u2400/.test(doc) || want.includes('\\')) return 'a backslash in JSON text';
  }
  return 'other';
}
const groups = new Map();
let comparisons = 0;
let mismatches = 0;
function compare(operation, want, got, tags, doc, where) {
  ++comparisons;
  if (operation === 'number') got = Number(got.replace('inf', 'Infinity'));
  if (operation === 'number' ? Object.is(want, got) || (want === 0 && got === 0) : same(want, got)) return;
  ++mismatches;
  const key = explain(operation, want, got, tags, doc);
  if (!groups.has(key)) groups.set(key, { count: 0, operations: {}, samples: [] });
  const group = groups.get(key);
  ++group.count;
  group.operations[operation] = (group.operations[operation] || 0) + 1;
  if (group.samples.length < 3 && !group.samples.some((s) => s.doc === doc)) group.samples.push({ operation, doc, where, want, got });
}
let pathCount = 0;
for (let n = 0; n < documentCount; ++n) {
  const want = expected[n];
  const got = answers[n];
  const { doc, paths, sets } = JSON.parse(caseLines[n]);
  compare('parse', want.parse, got.parse, [], doc, '');
  compare('ToJson', want.whole, got.whole, [], doc, '');
  paths.forEach((p, i) => {
    ++pathCount;
    for (const operation of Object.keys(want.paths[i])) {
      compare(operation, want.paths[i][operation], got.paths[i][operation], caseTags[n][i], doc, p);
    }
  });
  sets.forEach((s, i) => {
    for (const operation of ['ok', 'whole', 'text', 'copy']) {
      compare('SetValue ' + operation, want.sets[i][operation], got.sets[i][operation], [], doc, JSON.stringify(s));
    }
  });
}

const report = [...groups.entries()].sort((a, b) => b[1].count - a[1].count);
for (const [key, group] of report) {
  const operations = Object.entries(group.operations).sort((a, b) => b[1] - a[1]).map(([o, c]) => `${o} ${c}`);
  console.log(String(group.count).padStart(8) + '  ' + key + ' (' + operations.join(', ') + ')');
}
fs.writeFileSync(path.join(workDir, 'mismatches.json'), JSON.stringify(Object.fromEntries(report), null, 1));
console.log(`documents ${documentCount}, paths ${pathCount}, comparisons ${comparisons}, seed ${seed}`);
console.log(`mismatches: ${mismatches} (each counted once, under the first kind above that explains it)`);
console.log(`samples of each kind: ${path.join(workDir, 'mismatches.json')}`);
process.exit(mismatches === 0 ? 0 : 1);
