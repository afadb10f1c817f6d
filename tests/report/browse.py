#!/usr/bin/env python3
# tests/report/browse.py: the analysis report read in a real browser, headless Chromium driven
# through its DevTools protocol, as an analyst would use it.
#
#   browse.py PAGE BUNDLE COUNTS [--shots DIR --shot-name NAME] [--work DIR]
#
# At 390, 794, 1400 and 1920 px, and at 794 px printed: no caption or cell clipped, no number or code split over two
# lines, nothing wider than the window; the page's scripts run under its policy and nothing
# else does (a script planted in a copy of the page does not run); the search filters the table
# and highlights the pair charts; sorting sorts; the CSV download equals the table as shown; the
# pairs flagged as of different days are exactly those whose 30 bars differ in the bundle, and
# each chart's closes and 20 changes are the bundle's and give the pair's coefficient; the
# market's counts equal COUNTS (pairs.py over the same bundle), and the lists kept as many.
import argparse
import base64
import csv
import io
import json
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import websocket

WIDTHS = (390, 794, 1400, 1920)
PRINTED = 794  # A4 at 96 px per inch
LIMIT = 60  # seconds for one wait


def fail(message):
    print('report browser check FAILED: ' + message, file=sys.stderr)
    sys.exit(1)


class Browser:
    def __init__(self, work):
        self.profile = os.path.join(work, 'profile-cdp')
        flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--hide-scrollbars', '--remote-debugging-port=0',
                 '--user-data-dir=' + self.profile]
        if os.getuid() == 0:
            flags.append('--no-sandbox')
        self.log = open(os.path.join(work, 'cdp-browser.log'), 'w')
        self.process = subprocess.Popen([shutil.which('chromium')] + flags + ['about:blank'],
                                        stdout=self.log, stderr=self.log)
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.time() + LIMIT
        while not os.path.exists(port_file) or len(open(port_file).read().split()) < 2:
            if time.time() > deadline or self.process.poll() is not None:
                fail('chromium did not open its DevTools port')
            time.sleep(0.1)
        port, path = open(port_file).read().split()[:2]
        self.ws = websocket.create_connection(f'ws://127.0.0.1:{port}{path}', timeout=LIMIT,
                                              suppress_origin=True)
        self.next_id = 0
        self.events = []
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget',
                                 {'targetId': target, 'flatten': True})['sessionId']
        for domain in ('Page', 'Runtime', 'Log'):
            self.call(domain + '.enable', session=True)

    def close(self):
        try:
            self.ws.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
            self.log.close()

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = self.session
        self.ws.send(json.dumps(message))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    fail(f'{method}: {reply["error"]}')
                return reply.get('result', {})
            self.events.append(reply)

    def wait_event(self, method):
        deadline = time.time() + LIMIT
        while time.time() < deadline:
            for i, e in enumerate(self.events):
                if e.get('method') == method:
                    return self.events.pop(i)
            self.events.append(json.loads(self.ws.recv()))
        fail('no ' + method)

    def js(self, expression):
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True}, session=True)
        if 'exceptionDetails' in result:
            fail('script error: ' + json.dumps(result['exceptionDetails'])[:500])
        return result['result'].get('value')

    def open(self, url, width, height=900):
        self.call('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1,
                   'mobile': width <= 500}, session=True)
        self.events = [e for e in self.events if e.get('method') != 'Page.loadEventFired']
        self.call('Page.navigate', {'url': url}, session=True)
        self.wait_event('Page.loadEventFired')
        # The charts are drawn once the library has sized every canvas.
        deadline = time.time() + LIMIT
        while self.js("document.querySelectorAll('canvas:not([width])').length") != 0:
            if time.time() > deadline:
                fail('the charts were not drawn at %d px' % width)
            time.sleep(0.1)
        self.js('new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))')

    def messages(self):
        """Console, log entries and exceptions seen so far, as texts."""
        out = []
        for e in self.events:
            m, p = e.get('method'), e.get('params', {})
            if m == 'Log.entryAdded':
                out.append(p['entry'].get('text', ''))
            elif m == 'Runtime.exceptionThrown':
                out.append('exception: ' + json.dumps(p.get('exceptionDetails'))[:300])
            elif m == 'Runtime.consoleAPICalled' and p.get('type') in ('error', 'warning'):
                out.append(' '.join(str(a.get('value', '')) for a in p.get('args', [])))
        return out

    def screenshot(self, path, width, height, start=None):
        """The view at width, height high, from the top or from the element start names."""
        self.open(self.url, width, height)
        top = 0
        if start:
            top = self.js('document.querySelector(%s).getBoundingClientRect().top + scrollY'
                          % json.dumps(start))
        shot = self.call('Page.captureScreenshot', {
            'format': 'png', 'captureBeyondViewport': True,
            'clip': {'x': 0, 'y': top, 'width': width, 'height': height, 'scale': 1}},
            session=True)
        with open(path, 'wb') as f:
            f.write(base64.b64decode(shot['data']))


LAYOUT = r'''(() => {
  const bad = [];
  const root = document.documentElement;
  const width = root.clientWidth;
  if (root.scrollWidth > width + 1) bad.push('the page is ' + root.scrollWidth + ' px wide');
  const shown = el => el.getClientRects().length > 0 && !el.closest('details:not([open])');
  const name = el => el.tagName.toLowerCase() + ' "' + el.textContent.trim().slice(0, 40) + '"';
  for (const el of document.querySelectorAll('td, th, figcaption, figcaption > span, h2, h3, dd, dt, .flag')) {
    if (!shown(el)) continue;
    if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).display !== 'inline')
      bad.push('clipped: ' + name(el) + ' ' + el.scrollWidth + ' > ' + el.clientWidth);
    const r = el.getBoundingClientRect();
    if (!el.closest('.scroll') && r.right > width + 1) bad.push('beyond the window: ' + name(el));
  }
  // Numbers and codes stand on one line.
  for (const el of document.querySelectorAll('.num, .code, .r, td[data-label="相关系数"]')) {
    if (!shown(el) || !el.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(el);
    const tops = [];
    for (const rect of range.getClientRects()) {
      if (rect.width === 0) continue;
      if (!tops.some(t => Math.abs(t - rect.top) < 4)) tops.push(rect.top);
    }
    if (tops.length > 1) bad.push('split over ' + tops.length + ' lines: ' + name(el));
  }
  return bad;
})()'''

ROWS = r'''Array.from(document.querySelectorAll('#pair-table tbody tr')).map(tr => ({
  hidden: tr.classList.contains('hidden'), find: tr.getAttribute('data-find'),
  cells: Array.from(tr.cells).map(td => td.textContent)}))'''


def check_layout(b, url):
    # Each width on screen, and an A4 page's width as printed.
    for width, media in [(w, 'screen') for w in WIDTHS] + [(PRINTED, 'print')]:
        b.call('Emulation.setEmulatedMedia', {'media': media}, session=True)
        b.open(url, width)
        bad = b.js(LAYOUT)
        if bad:
            fail(f'at {width} px ({media}): {len(bad)} problems: ' + '; '.join(bad[:8]))
        print(f'layout at {width} px ({media}): no caption or cell clipped or split')
    b.call('Emulation.setEmulatedMedia', {'media': ''}, session=True)


def search(b, text):
    b.js("{ const s = document.getElementById('search'); s.value = %s; "
         "s.dispatchEvent(new Event('input')); }" % json.dumps(text))


def check_search_sort_csv(b, url, work):
    b.open(url, 1400)
    data = b.js("JSON.parse(document.getElementById('report-data').textContent)")
    if not data['pairs']:
        fail('no charted pair to search for')
    query = data['pairs'][0]['b']['code']
    search(b, query)
    rows = b.js(ROWS)
    shown = [r for r in rows if not r['hidden']]
    if not shown or any(query not in r['find'] for r in shown):
        fail('the search for %s shows rows without it' % query)
    if any(query in r['find'] for r in rows if r['hidden']):
        fail('the search for %s hides rows with it' % query)
    if b.js("document.getElementById('shown-count').textContent") != str(len(shown)):
        fail('the count of shown rows is wrong')
    figures = b.js("Array.from(document.querySelectorAll('figure[data-find]')).map(f => "
                   "[f.getAttribute('data-find'), f.classList.contains('hit'), "
                   "f.classList.contains('dim')])")
    for find, hit, dim in figures:
        if hit != (query in find) or dim == hit:
            fail(f'figure "{find}" hit={hit} dim={dim} for {query}')
    print(f'search: {query} shows {len(shown)} of {len(rows)} rows and marks '
          f'{sum(1 for f in figures if f[1])} pair charts')

    search(b, '')
    column = b.js("Array.from(document.querySelectorAll('#pair-table th')).findIndex("
                  "th => th.getAttribute('data-label') === '相关系数')")
    for click, order in ((1, 'ascending'), (2, 'descending')):
        b.js(f"document.querySelectorAll('#pair-table th')[{column}].click()")
        values = [float(r['cells'][column]) for r in b.js(ROWS)]
        if values != sorted(values, reverse=order == 'descending'):
            fail(f'after {click} click(s) the coefficients are not {order}')
    print('sort: the coefficient column sorts ascending, then descending')

    # The CSV of the table as shown: filtered by a name, sorted by the coefficient.
    name = data['pairs'][0]['a']['name']
    search(b, name)
    downloads = os.path.join(work, 'downloads')
    os.makedirs(downloads, exist_ok=True)
    b.call('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads,
                                           'eventsEnabled': True})
    b.js("document.getElementById('csv').click()")
    deadline = time.time() + LIMIT
    while True:
        e = b.wait_event('Browser.downloadProgress')
        if e['params']['state'] == 'completed':
            break
        if e['params']['state'] == 'canceled' or time.time() > deadline:
            fail('the CSV download did not complete')
    files = os.listdir(downloads)
    if len(files) != 1 or not files[0].endswith('.csv'):
        fail('downloads: ' + ', '.join(files))
    raw = open(os.path.join(downloads, files[0]), 'rb').read()
    if not raw.startswith(b'\xef\xbb\xbf'):
        fail('the CSV has no byte-order mark')
    table = list(csv.reader(io.StringIO(raw[3:].decode('utf-8'), newline='')))
    heads = b.js("Array.from(document.querySelectorAll('#pair-table th')).map("
                 "th => th.getAttribute('data-label'))")
    want = [heads] + [r['cells'] for r in b.js(ROWS) if not r['hidden']]
    got = [[c[1:] if c[:1] == "'" and c[1:2] in '=+-@' else c for c in row] for row in table]
    if got != want:
        fail(f'the CSV ({len(table)} lines) differs from the table as shown ({len(want)} lines)')
    print(f'csv: {files[0]} holds the {len(want) - 1} rows shown, UTF-8 with BOM')


def windows(bundle, date):
    """Each stock's 30 bars behind its record, from the bundle: {code: (dates, closes)}."""
    days = {}
    with open(os.path.join(bundle, 'bars.csv'), newline='', encoding='utf-8-sig') as f:
        r = csv.reader(f)
        next(r)
        for row in r:
            days.setdefault(row[0], []).append((int(row[1]), float(row[5])))
    out = {}
    for code, bars in days.items():
        bars.sort()
        dates = [d for d, _ in bars]
        p = next((i for i, d in enumerate(dates) if d >= date), len(dates))
        if p < len(dates) and dates[p] == date and p >= 30:
            out[code] = (dates[p - 29:p + 1], [c for _, c in bars[p - 29:p + 1]])
    return out


def changes(closes, days):
    """A stock's changes on a horizon as the module makes them from its 30 closes (oldest first),
    the newest first, and the stored mean: of all but the oldest change."""
    p = closes[::-1]
    x = [(p[m + days] - p[m]) * 100 / p[m] for m in range(30 - days)]
    s = 0.0
    for v in x[:-1]:
        s = s + v
    return x[:20], s / (len(x) - 1)


def coefficient(a, ca, b, cb):
    sxy = sxx = syy = 0.0
    for x, y in zip(a, b):
        dx, dy = x - ca, y - cb
        sxy = dx * dy + sxy
        sxx = dx * dx + sxx
        syy = dy * dy + syy
    return 0.0 if sxx == 0 or syy == 0 else sxy / math.sqrt(sxx * syy)


def check_flags(b, url, bundle):
    b.open(url, 1400)
    data = b.js("JSON.parse(document.getElementById('report-data').textContent)")
    bars = windows(bundle, data['date'])
    own = {code: dates for code, (dates, _) in bars.items()}
    heads = b.js("Array.from(document.querySelectorAll('#pair-table th')).map("
                 "th => th.getAttribute('data-label'))")
    a, bb, flag = heads.index('代码 A'), heads.index('代码 B'), heads.index('窗口')
    rows = b.js(ROWS)
    flagged = 0
    for r in rows:
        differ = own[r['cells'][a]] != own[r['cells'][bb]]
        if (r['cells'][flag] == '不同日') != differ:
            fail(f'{r["cells"][a]}-{r["cells"][bb]}: flagged "{r["cells"][flag]}", '
                 f'windows differ: {differ}')
        flagged += differ
    figures = b.js("Array.from(document.querySelectorAll('figure[data-find]')).map(f => "
                   "[f.id, !!f.querySelector('[data-flag=window]')])")
    by_id = {p['id']: p for p in data['pairs']}
    charted_flags = 0
    for fid, has_flag in figures:
        p = by_id.get(fid)
        if p is None:
            continue
        differ = own[p['a']['code']] != own[p['b']['code']]
        if has_flag != differ or p['windowsDiffer'] != differ:
            fail(f'chart {fid}: flagged {has_flag}, windows differ: {differ}')
        if p['a']['dates'] != own[p['a']['code']] or p['b']['dates'] != own[p['b']['code']]:
            fail(f'chart {fid}: dates are not the bundle\'s')
        # The closes drawn and the 20 changes beside them are the bundle's, and they give the
        # pair's coefficient.
        made = []
        for s in (p['a'], p['b']):
            closes = bars[s['code']][1]
            if s['closes'] != closes:
                fail(f'chart {fid}: the closes of {s["code"]} are not the bundle\'s')
            made.append(changes(closes, p['days']))
            if s['changes'] != made[-1][0] or s['centre'] != made[-1][1]:
                fail(f'chart {fid}: the changes of {s["code"]} are not those of its closes')
        r = coefficient(made[0][0], made[0][1], made[1][0], made[1][1])
        if abs(r - p['r']) > 1e-12:
            fail(f'chart {fid}: its 20 changes give r = {r!r}, the list {p["r"]!r}')
        charted_flags += differ
    print(f'flags: {flagged} of {len(rows)} table rows and {charted_flags} of {len(by_id)} '
          'charted pairs are of different days, as in the bundle; every chart\'s closes and '
          'changes are the bundle\'s and give its coefficient')


def check_counts(b, url, counts):
    b.open(url, 1400)
    data = b.js("JSON.parse(document.getElementById('report-data').textContent)")
    want = json.load(open(counts))
    if data['records'] != want['records']:
        fail(f'records: page {data["records"]}, independent count {want["records"]}')
    for h, (page, count) in enumerate(zip(data['horizons'], want['horizons'])):
        for key, value in count.items():
            if page[key] != value:
                fail(f'horizon {h} {key}: page {page[key]}, independent count {value}')
        if sum(page['bins']) != page['tested'] - page['flat'] - page['undefined']:
            fail(f'horizon {h}: the histogram does not hold every defined coefficient')
    cells = b.js("Array.from(document.querySelectorAll('#shape-table tbody tr')).map("
                 "tr => Array.from(tr.cells).slice(1).map(td => td.textContent))")
    for h, row in enumerate(cells):
        c = want['horizons'][h]
        if row[:3] != [f"{c['tested']:,}", f"{c['passedPlus']:,}", f"{c['passedMinus']:,}"]:
            fail(f'horizon {h}: the table says {row}')
        # The engine's lists keep every pair that passed, up to 100 of each sign.
        kept = [min(c['passedPlus'], 100), min(c['passedMinus'], 100)]
        if row[4:6] != [f'{k:,}' for k in kept]:
            fail(f'horizon {h}: kept {row[4:6]}, the independent count passed {kept[0]} and '
                 f'{kept[1]} (of at most 100)')
    print(f'counts: {want["records"]} stocks, per horizon tested, passed and kept agree with the '
          'independent count')


def check_policy(b, url, page, work):
    b.events = []
    b.open(url, 1400)
    blocked = [m for m in b.messages() if 'Content Security Policy' in m or 'exception' in m]
    if blocked:
        fail('the page itself met its policy or an error: ' + '; '.join(blocked[:3]))
    # An injected script element and an inline handler, as a name that escaped its escaping would
    # plant them.
    text = pathlib.Path(page).read_text(encoding='utf-8')
    planted = os.path.join(work, 'planted.html')
    marker = '<body>\n'
    text = text.replace(marker, marker + '<script>document.title="planted"</script>'
                        '<p id="planted" onclick="document.title=\'clicked\'">x</p>', 1)
    pathlib.Path(planted).write_text(text, encoding='utf-8')
    b.events = []
    b.open(pathlib.Path(planted).as_uri(), 1400)
    b.js("document.getElementById('planted').click()")
    title = b.js('document.title')
    if title in ('planted', 'clicked'):
        fail('a planted inline script ran')
    refused = [m for m in b.messages() if 'Content Security Policy' in m]
    if len(refused) < 2:
        fail('the policy did not refuse the planted script and handler: ' + '; '.join(b.messages()))
    if b.js("document.querySelectorAll('canvas[width]').length") == 0:
        fail("the page's own scripts did not run beside the planted one")
    print('policy: the page\'s scripts run; a planted script and handler were refused')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('page')
    ap.add_argument('bundle')
    ap.add_argument('counts')
    ap.add_argument('--work', default=None)
    ap.add_argument('--shots', default=None)
    ap.add_argument('--checks', default='layout,use,flags,counts,policy')
    a = ap.parse_args()
    work = os.path.abspath(a.work or tempfile.mkdtemp(prefix='tdv-browse.'))
    os.makedirs(work, exist_ok=True)
    b = Browser(work)
    try:
        url = pathlib.Path(a.page).resolve().as_uri()
        b.url = url
        checks = a.checks.split(',')
        if 'layout' in checks:
            check_layout(b, url)
        if 'use' in checks:
            check_search_sort_csv(b, url, work)
        if 'flags' in checks:
            check_flags(b, url, a.bundle)
        if 'counts' in checks:
            check_counts(b, url, a.counts)
        if 'policy' in checks:
            check_policy(b, url, a.page, work)
        if a.shots:
            b.screenshot(os.path.join(a.shots, 'analysis-report.png'), 1400, 2400)
            b.screenshot(os.path.join(a.shots, 'analysis-report-phone.png'), 390, 2000)
            b.screenshot(os.path.join(a.shots, 'analysis-report-phone-pairs.png'), 390, 2000,
                         '#h0')
            print('screenshots: ' + a.shots)
    finally:
        b.close()


if __name__ == '__main__':
    main()
