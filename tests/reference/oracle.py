#!/usr/bin/env python3
# tests/reference/oracle.py
# An independent second implementation of what the plug-in writes, from a market bundle: the
# analysis table (.xls) and the two export files. Python floats are IEEE doubles and every
# operation below is done in the plug-in's order, so the bytes must agree exactly. The stand-in
# host's answers (FindDate, GetBarDate, GetValue out of range, empty category entries,
# TranslateText that does not fit) are emulated here as the host defines them.
#
#   oracle.py analysis BUNDLE [--date D] [--scope all|stock] [--code CODE] --out FILE
#   oracle.py export BUNDLE [--date D] --folder DIR     (writes the two files into DIR)
import argparse
import csv
import math
import os
import struct
import sys

# ---------------------------------------------------------------- the market as the host serves it


class Series:
    def __init__(self, bars):
        self.bars = bars            # list of (date, [v0..v7]) ascending
        self.dates = [b[0] for b in bars]

    def find_date(self, d):
        lo, hi = 0, len(self.dates)
        while lo < hi:              # first position whose date is d or later
            mid = (lo + hi) // 2
            if self.dates[mid] < d:
                lo = mid + 1
            else:
                hi = mid
        return lo

    def bar_date(self, p):
        return self.dates[p] if 0 <= p < len(self.dates) else 0

    def value(self, p, item, extra):
        if not 0 <= p < len(self.bars):
            return 0.0
        if 0 <= item <= 7:
            return self.bars[p][1][item]
        return extra.get((self.dates[p], item), 0.0)


class Market:
    def __init__(self, folder):
        def rows(name):
            with open(os.path.join(folder, name), newline='', encoding='utf-8') as f:
                r = csv.reader(f)
                head = next(r)
                return [dict(zip(head, row)) for row in r]
        self.names = {}
        self.order = []
        for row in rows('goods.csv'):
            self.names[row['code']] = row['name']
            self.order.append(row['code'])
        cats = {}
        for row in rows('categories.csv'):
            cats.setdefault(row['path'], []).append((int(row['position']), row['code']))
        self.categories = {p: [c for _, c in sorted(v, key=lambda e: e[0])] for p, v in cats.items()}
        self.trading_days = [int(r['date']) for r in rows('trading_days.csv')]
        bars = {}
        for row in rows('bars.csv'):
            vals = [float(row[k]) for k in ('open', 'high', 'low', 'close', 'change', 'volume',
                                            'amount', 'float_shares')]
            bars.setdefault(row['code'], []).append((int(row['date']), vals))
        self.series = {c: Series(sorted(b, key=lambda e: e[0])) for c, b in bars.items()}
        self.items = {r['name']: int(r['item']) for r in rows('items.csv')}
        self.extra = {}
        for row in rows('item_values.csv'):
            self.extra.setdefault(row['code'], {})[(int(row['date']), int(row['item']))] = \
                float(row['value'])
        flow = {}
        cols = ['a26', 'a46', 'a66', 'a86', 'a106', 'a126', 'a146', 'a166', 'a266', 'a286',
                'a306', 'a326']
        for row in rows('capital_flow.csv'):
            flow.setdefault(row['code'], {})[int(row['date'])] = [int(row[c]) for c in cols]
        self.flow = flow

    def gbk(self, text):
        return text.encode('gbk')

    def category(self, path):
        # GetGoodsList: entries by position, an empty code is none.
        if path not in self.categories:
            return None
        return [c if c else None for c in self.categories[path]]

    def day_series(self, code):
        return self.series.get(code)   # none for a goods without any bar

    def value(self, code, series, p, item):
        return series.value(p, item, self.extra.get(code, {}))


def translate(text, size):
    # The host copies the text only when it fits the buffer with its terminating zero.
    return text if len(text.encode('gbk')) + 1 <= size else ''


def figures(a):
    # The eight capital-flow figures, exact 64-bit sums then one conversion to double.
    a26, a46, a66, a86, a106, a126, a146, a166, a266, a286, a306, a326 = a
    return [float(a26 + a66), float(a46 + a86), float(a26 + a66 - a266), float(a46 + a86 - a286),
            float(a106 + a146), float(a126 + a166), float(a306), float(a326)]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def market_value(m, code, s, p):
    return f32(f32(m.value(code, s, p, 3)) * f32(m.value(code, s, p, 7)))


def fmt_f(v, prec):
    return ('%.' + str(prec) + 'f') % v

# ---------------------------------------------------------------- analysis


def build_zd(m, code, d):
    s = m.day_series(code)
    if s is None:
        return None
    p = s.find_date(d)
    if s.bar_date(p) != d or p < 30:
        return None
    closes = []
    zd = {1: [], 3: [], 5: [], 10: []}
    for j in range(30):
        closes.append(m.value(code, s, p - j, 3))
        for k in (1, 3, 5, 10):
            if j >= k:
                pk = closes[j - k]
                zd[k].append(div((closes[j] - pk) * 100.0, pk))
    for k in (1, 3, 5, 10):
        v = zd[k]
        s_ = 0.0
        for x in v[:-1]:
            s_ = s_ + x
        v.append(s_ / (len(v) - 1))
    return (code, [zd[1], zd[3], zd[5], zd[10]])


def div(a, b):
    # IEEE division: Python raises on a zero divisor where C gives an infinity or NaN.
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def sqrt(x):
    return math.nan if x < 0 or math.isnan(x) else math.sqrt(x)


def is_significant(r):
    t = div(math.sqrt(18.0) * r, sqrt(1.0 - r * r))
    return not math.isnan(t) and abs(t) > 2.101


def calc_relative(x, y):
    if len(x) < 21 or len(y) < 21:
        return False, 0.0
    cx, cy = x[-1], y[-1]
    sxy = sxx = syy = 0.0
    for i in range(20):
        dx = x[i] - cx
        dy = y[i] - cy
        sxy = dx * dy + sxy
        sxx = dx * dx + sxx
        syy = dy * dy + syy
    r = 0.0
    if sxx != 0 and syy != 0:
        r = div(sxy, sqrt(sxx * syy))
    return is_significant(r), r


def compare_relative(key, entry):
    if entry > key:
        return 1
    if key > entry:
        return -1
    return 0


def insert_relative(info, lst):
    lo, hi, pos, found = 0, len(lst), 0, False
    while lo != hi:
        mid = (lo + hi) // 2
        pos = mid
        c = compare_relative(info[2], lst[mid][2])
        if c == 0:
            found = True
            break
        if c == -1:
            hi = mid
        else:
            lo = mid + 1
    if not found:
        pos = lo
    q = pos + 1 if found else pos
    if len(lst) < 100:
        lst.insert(q, info)
    elif q != 50:
        lst.insert(q, info)
        del lst[50]


def match_common(l1, l2, l3, l4, typ, out):
    for a in l1:
        for b in l2:
            if b[0] == a[0] and b[1] == a[1]:
                for c in l3:
                    if c[0] == a[0] and c[1] == a[1]:
                        for e in l4:
                            if e[0] == a[0] and e[1] == a[1]:
                                out.append((a[0], a[1], typ))


def analysis(m, date, scope, code):
    days = sorted(m.trading_days)
    last = days[-1] if days else None
    d = date if date is not None else (last if last is not None else 0)
    if last is not None and d > last:
        d = last
    single = scope == 'stock'
    plus = [[], [], [], []]
    minus = [[], [], [], []]
    common = []
    message = None
    single_zd = None
    cancel = False
    if single:
        if code not in m.names:
            message, cancel = '输入的股票无效', True
        else:
            s = m.day_series(code)
            if s is not None:
                p = s.find_date(d)
                if s.bar_date(p) != d or p < 30:
                    message, cancel = '当日未开盘或没有30日以上的K线数据！', True
                else:
                    single_zd = build_zd(m, code, d)
    records = []
    if not cancel:
        goods = m.category('内地股市\\沪深A股') or []
        for c in goods:
            if c is None:
                continue
            r = build_zd(m, c, d)
            if r:
                records.append(r)

    def compare(a, b):
        for h in range(4):
            sig, r = calc_relative(a[1][h], b[1][h])
            if sig:
                insert_relative((a[0], b[0], r), plus[h] if r > 0 else minus[h])

    if not single:
        n = len(records)
        for i in range(n):
            for j in range(i + 1, n):
                compare(records[i], records[j])
        for lists, positive in ((plus, True), (minus, False)):
            if all(len(x) == 100 for x in lists):
                match_common(*[x[:50] for x in lists], 1 if positive else 2, common)
                match_common(*[x[50:] for x in lists], 3 if positive else 4, common)
    else:
        if single_zd is not None:
            for r in records:
                if r[0] != single_zd[0]:
                    compare(single_zd, r)

        def top_low(lst):
            return (lst[:20], lst[-20:]) if len(lst) >= 20 else (list(lst), list(lst))
        for lists, t1, t2 in ((plus, 1, 3), (minus, 2, 4)):
            parts = [top_low(x) for x in lists]
            match_common(*[p[0] for p in parts], t1, common)
            match_common(*[p[1] for p in parts], t2, common)
    return single, plus, minus, common, message


def result_rows(m, single, plus, minus, common):
    titles = ['1日涨跌幅', '3日涨跌幅', '5日涨跌幅', '10日涨跌幅']

    def pair(e):
        return m.gbk(m.names[e[0]]) + b'-' + m.gbk(m.names[e[1]]) + b'(' + \
            fmt_f(e[2], 6).encode() + b')'
    rows = []
    for k in range(4):
        P, N = plus[k], minus[k]
        if not single:
            if len(P) != 100 or len(N) != 100:
                continue
            block = [[b'', b'', b'', b'', b''] for _ in range(50)]
            block[0][0] = m.gbk(titles[k])
            for j in range(50):
                block[j][1] = pair(P[j])
                block[j][2] = pair(N[99 - j])
                block[j][3] = pair(P[99 - j])
                block[j][4] = pair(N[j])
            rows += block
        else:
            n = 20 if (len(P) >= 20 or len(N) >= 20) else max(len(P), len(N))
            block = [[b'', b'', b'', b'', b''] for _ in range(max(n, 1))]
            block[0][0] = m.gbk(titles[k])
            for i in range(n):
                block[i][1] = pair(P[i]) if len(P) > i else b''
                block[i][2] = pair(N[len(N) - 1 - i]) if len(N) > i else b''
            if n == 20:
                for j in range(20):
                    block[j][3] = pair(P[len(P) - 1 - j]) if len(P) > j else b''
                    block[j][4] = pair(N[j]) if len(N) > j else b''
            rows += block
    texts = [b'', b'', b'', b'']
    for a, b, t in common:
        if 1 <= t <= 4:
            texts[t - 1] += m.gbk(m.names[a]) + b'-' + m.gbk(m.names[b]) + b';'
    if any(texts):
        rows.append([m.gbk('1,3,5,10共含股票')] + texts)
    return rows


def table_bytes(m, rows):
    head = [m.gbk(t) for t in ('序号', '+Top', '-Top', '+Low', '-Low')]
    out = b'\t'.join(head) + b'\r\n'
    for r in rows:
        out += b'\t'.join(r) + b'\r\n'
    return out

# ---------------------------------------------------------------- export


def flow_record(m, code, d):
    recs = m.flow.get(code)
    if not recs:
        return 'none'                      # no data object: the stock file writes no line
    return recs.get(d)                     # None: usable block without a record for d


def export(m, date, folder):
    days = sorted(m.trading_days)
    d = 0
    if days:
        d = days[-1]
        if date is not None and date != d:
            a = date
            if a in days:
                d = a
            elif a < days[0]:
                d = days[0]
            elif a > days[-1]:
                d = days[-1]
            else:
                d = max(x for x in days if x < a)
    item = m.items.get('主力持仓', -1)

    def members(path):
        lst = m.category(path)
        return [c for c in lst if c is not None] if lst is not None else []

    stocks, boards, sh, sz40, sz = [], [], [], [], []
    p1 = translate('内地股市\\沪深A股', 128)
    while True:
        if not p1 or m.category(p1) is None:
            break
        stocks = m.category(p1)
        pb = translate('内地股市\\行业板块指数', 32)
        if m.category(pb) is None:
            break
        for b in m.category(pb):
            if b is None:
                boards.append((None, []))
            else:
                root = translate('Veltra板块', 32)
                boards.append((b, members(root + '\\' + m.names[b])))
        sh = members(translate('内地股市', 32) + '\\沪市A股')
        sz40 = members(translate('Veltra板块', 32) + '\\深成40')
        sz = members(translate('内地股市', 32) + '\\深市A股')
        break

    def bar_on(code, dd):
        s = m.day_series(code)
        if s is None:
            return None, None, False
        p = s.find_date(dd)
        return s, p, s.bar_date(p) == dd

    f2 = lambda v: fmt_f(v, 2)
    board_lines = None
    idx = [('沪市', 'SHHQ000001', sh), ('深成', 'SZHQ399001', sz40), ('深综', 'SZHQ399106', sz)]
    if all(c in m.names for _, c, _ in idx):
        L = ['沪深两市收盘状况：' + ',' * 15, '',
             '市场,日期,开,高,低,收,涨跌幅,成交额,成交量,主力买入额,主力卖出额,私募买入额,私募卖出额,'
             '散户买入额,散户卖出额,主力持仓,散户敢死队买入额,散户敢死队卖出额']
        for label, code, mem in idx:
            s, p, on = bar_on(code, d)
            if s is None or not on:
                continue
            amt = vol = 0.0
            sums = [0.0] * 8
            zl = m.value(code, s, p, item)
            for g in mem:
                gs, gp, gon = bar_on(g, d)
                if gs is not None and gon:
                    vol += m.value(g, gs, gp, 5)
                    amt += m.value(g, gs, gp, 6)
                rec = flow_record(m, g, d)
                if rec not in (None, 'none'):
                    for i, v in enumerate(figures(rec)):
                        sums[i] += v
            v = lambda it: f2(m.value(code, s, p, it))
            L.append(','.join([label, str(d), v(0), v(1), v(2), v(3), v(4), f2(amt),
                               fmt_f(vol, 0)] + [f2(x) for x in sums[:6]] +
                              [f2(zl), f2(sums[6]), f2(sums[7])]))
        L += ['', '所有行业板块买卖情况：' + ',' * 18, '',
              '日期,代码,名称,主力买入额,主力卖出额,私募买入额,私募卖出额,散户买入额,散户卖出额,开盘价,'
              '收盘价,最高价,最低价,涨跌幅,成交额,成交量,流通盘,流通市值,主力持仓,散户敢死队买入额,'
              '散户敢死队卖出额']
        for b, mem in boards:
            if b is None:
                continue
            amt = vol = mv = 0.0
            sums = [0.0] * 8
            for g in mem:
                gs, gp, gon = bar_on(g, d)
                if gs is not None:
                    r = gp
                    if gon:
                        vol += m.value(g, gs, r, 5)
                        amt += m.value(g, gs, r, 6)
                    else:
                        r = r - 1
                    mv += market_value(m, g, gs, r)
                rec = flow_record(m, g, d)
                if rec not in (None, 'none'):
                    for i, v in enumerate(figures(rec)):
                        sums[i] += v
            s, p, on = bar_on(b, d)
            if s is None:
                continue
            q = p if on else p - 1
            val = lambda it: m.value(b, s, q, it)
            z = lambda it: val(it) if on else 0.0
            L.append(','.join([str(d), b, m.names[b]] + [f2(x) for x in sums[:6]] +
                              [f2(z(0)), f2(val(3)), f2(z(1)), f2(z(2)), f2(z(4)),
                               f2(amt if on else 0.0), f2(vol if on else 0.0), f2(val(7)), f2(mv),
                               f2(val(item)), f2(sums[6]), f2(sums[7])]))
        board_lines = L

    S = ['所有个股买卖情况：' + ',' * 18, '',
         '日期,股票代码,股票名称,主力买入额,主力卖出额,私募买入额,私募卖出额,散户买入额,散户卖出额,开盘价,'
         '收盘价,最高价,最低价,涨跌幅,成交额,成交量,流通盘,流通市值,主力持仓,散户敢死队买入额,'
         '散户敢死队卖出额']
    for g in stocks:
        if g is None:
            continue
        rec = flow_record(m, g, d)
        if rec == 'none':
            continue
        fig = figures(rec) if rec is not None else [0.0] * 8
        s, p, on = bar_on(g, d)
        if s is None:
            continue
        q = p if on else p - 1
        val = lambda it: m.value(g, s, q, it)
        z = lambda it: val(it) if on else 0.0
        S.append(','.join([str(d), g, m.names[g]] + [f2(x) for x in fig[:6]] +
                          [f2(z(0)), f2(val(3)), f2(z(1)), f2(z(2)), f2(z(4)), f2(z(6)),
                           f2(z(5)), f2(val(7)), f2(market_value(m, g, s, q)), f2(val(item)),
                           f2(fig[6]), f2(fig[7])]))
    written = []
    for lines, name in ((board_lines, 'OutPutFile_Board.txt'), (S, 'OutPutFile_Stock.txt')):
        if lines is None:
            continue
        path = os.path.join(folder, '%d_%s' % (d, name))
        with open(path, 'wb') as f:
            f.write(b''.join(l.encode('gbk') + b'\r\n' for l in lines))
        written.append(path)
    return written


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('command', choices=['analysis', 'export'])
    ap.add_argument('bundle')
    ap.add_argument('--date', type=int)
    ap.add_argument('--scope', choices=['all', 'stock'], default='all')
    ap.add_argument('--code', default='')
    ap.add_argument('--out')
    ap.add_argument('--folder')
    a = ap.parse_args()
    m = Market(a.bundle)
    if a.command == 'analysis':
        single, plus, minus, common, message = analysis(m, a.date, a.scope, a.code)
        # A message box fails the command; the (empty) list the dialog shows is saved all the same.
        if message:
            print(message, file=sys.stderr)
        with open(a.out, 'wb') as f:
            f.write(table_bytes(m, result_rows(m, single, plus, minus, common)))
        return 1 if message else 0
    for p in export(m, a.date, a.folder):
        print(p)
    return 0


if __name__ == '__main__':
    sys.exit(main())
