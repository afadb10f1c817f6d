#!/usr/bin/env python3
# tests/reference/edge_market.py
# Turns a generated market bundle into one full of the awkward cases a real market has: empty
# category entries, a stock listed twice, a zero close, constant and identical series, a board
# whose member category is missing, an index and a board without a bar on the last day, stocks
# without capital flow or without a record on the last day, amounts beyond 2^53, negative
# private-fund figures, trading days out of order, and (with --no-item) no 主力持仓 item.
# With --calendar the host's trading-day list and the bars disagree as they may in a real host:
# days with bars missing from the list, a latest listed day without any bar, the list shuffled, a
# board whose bars all lie after the middle day, an index without a bar on a run's date, stocks
# suspended inside their 30 closes or whose bars stop, series without a bar on the date; the
# dates and codes worth running are written to CASES (lines "date D" and "code C").
#   edge_market.py SRC DST [--no-item] [--drop-index CODE] [--calendar CASES]
import argparse
import csv
import datetime
import os
import random
import shutil


def read(folder, name):
    with open(os.path.join(folder, name), newline='', encoding='utf-8') as f:
        r = csv.reader(f)
        head = next(r)
        return head, [row for row in r]


def write(folder, name, head, rows):
    with open(os.path.join(folder, name), 'w', newline='', encoding='utf-8') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(head)
        w.writerows(rows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('src')
    ap.add_argument('dst')
    ap.add_argument('--no-item', action='store_true')
    ap.add_argument('--drop-index', default='')
    ap.add_argument('--calendar', default='')
    a = ap.parse_args()
    shutil.rmtree(a.dst, ignore_errors=True)
    shutil.copytree(a.src, a.dst)
    d = a.dst

    gh, goods = read(d, 'goods.csv')
    ch, cats = read(d, 'categories.csv')
    bh, bars = read(d, 'bars.csv')
    fh, flow = read(d, 'capital_flow.csv')
    th, days = read(d, 'trading_days.csv')
    ih, items = read(d, 'items.csv')
    vh, values = read(d, 'item_values.csv')
    last = max(int(r[0]) for r in days)

    all_a = [r for r in cats if r[0] == '内地股市\\沪深A股']
    stocks = [r[2] for r in sorted(all_a, key=lambda r: int(r[1])) if r[2]]
    boards = [r[2] for r in sorted((r for r in cats if r[0] == '内地股市\\行业板块指数'),
                                   key=lambda r: int(r[1])) if r[2]]
    names = {r[0]: r[1] for r in goods}
    by_code = {}
    for row in bars:
        by_code.setdefault(row[0], []).append(row)

    # Empty entries at the front and in the middle of every listing, and a stock listed twice.
    listed = {}
    for r in sorted(cats, key=lambda r: (r[0], int(r[1]))):
        listed.setdefault(r[0], []).append(r[2])
    listed['内地股市\\沪深A股'].append(stocks[3])
    cats = []
    for path, codes in listed.items():
        codes = [''] + codes[:len(codes) // 2] + [''] + codes[len(codes) // 2:]
        cats += [[path, str(10 * i), c] for i, c in enumerate(codes)]

    # A zero close in the 30 days before the last one, a constant series, and two stocks whose
    # closes are identical, so one pair has r = 1.
    def set_close(code, fn):
        rows = sorted(by_code[code], key=lambda r: int(r[1]))
        for i, row in enumerate(rows):
            row[5] = fn(i, row)
    set_close(stocks[5], lambda i, row: '0' if i == len(by_code[stocks[5]]) - 10 else row[5])
    set_close(stocks[6], lambda i, row: '12.5')
    twin = {r[1]: r[5] for r in by_code[stocks[7]]}
    set_close(stocks[8], lambda i, row: twin.get(row[1], row[5]))

    # The first board loses its member category; the second board and one index lose their
    # bar on the last day; one member stock loses its bar on the last day.
    gone = 'Veltra板块\\' + names[boards[0]]
    cats = [r for r in cats if r[0] != gone]
    drop = {(boards[1], str(last)), (stocks[9], str(last)), ('SZHQ399001', str(last))}
    bars = [r for r in bars if (r[0], r[1]) not in drop]
    values = [r for r in values if (r[0], r[1]) not in drop]
    if a.drop_index:
        # An index the host does not know at all.
        goods = [r for r in goods if r[0] != a.drop_index]
        bars = [r for r in bars if r[0] != a.drop_index]
        values = [r for r in values if r[0] != a.drop_index]
        flow = [r for r in flow if r[0] != a.drop_index]
        cats = [r for r in cats if r[2] != a.drop_index]

    # Capital flow: one stock has none at all, one has no record on the last day, one has
    # amounts beyond 2^53 and private-fund amounts above the main-force amounts.
    flow = [r for r in flow if r[0] != stocks[10]]
    flow = [r for r in flow if not (r[0] == stocks[11] and r[1] == str(last))]
    for r in flow:
        if r[0] == stocks[12]:
            r[2] = str(2 ** 62 + 12345)            # a26
            r[4] = str(2 ** 55 + 1)                # a66
            r[10] = str(2 ** 63 - 1 - 2 ** 62)     # a266, keeps a26 + a66 - a266 in range
            r[11] = str(int(r[3]) + int(r[5]) + 777)   # a286 above a46 + a86: figure 4 < 0

    if a.no_item:
        items = []
        values = []

    if a.calendar:
        # stocks traded on every day, so that each case below changes a run that had results
        full = [c for c in stocks[13:] if len(by_code.get(c, [])) == len(days)]
        days, bars, values = disagree(days, bars, values, full, boards, a.calendar)
    else:
        days.reverse()                              # the host's order is not sorted
    write(d, 'goods.csv', gh, goods)
    write(d, 'categories.csv', ch, sorted(cats, key=lambda r: (r[0], int(r[1]))))
    write(d, 'bars.csv', bh, bars)
    write(d, 'capital_flow.csv', fh, flow)
    write(d, 'trading_days.csv', th, days)
    write(d, 'items.csv', ih, items)
    write(d, 'item_values.csv', vh, values)


def disagree(days, bars, values, full, boards, cases):
    od = sorted(int(r[0]) for r in days)
    last, mid = od[-1], od[len(od) // 2]
    after = datetime.datetime.strptime(str(last), '%Y%m%d') + datetime.timedelta(days=1)
    while after.weekday() >= 5:
        after += datetime.timedelta(days=1)
    nobar = int(after.strftime('%Y%m%d'))           # listed, but nothing traded on it
    unlisted = {od[3], od[-6]}                       # traded, but missing from the list

    def keep(row):
        code, d = row[0], int(row[1])
        if code == boards[2] and d <= mid:           # a board whose bars all lie after mid
            return False
        if (code, d) in {('SHHQ000001', mid), ('SZHQ399106', od[-7]), (full[2], mid),
                         (boards[3], mid), (full[3], od[-4])}:
            return False                             # no bar on a date the runs take
        if code == full[0] and od[-20] <= d <= od[-16]:
            return False                             # suspended inside its 30 closes
        if code == full[1] and d > od[-12]:
            return False                             # bars stop: suspended to the end
        return True
    bars = [r for r in bars if keep(r)]
    values = [r for r in values if keep(r)]
    listed = [d for d in od if d not in unlisted] + [nobar]
    random.Random(20).shuffle(listed)                # the host's order is any order
    with open(cases, 'w') as f:
        for d in (nobar, last, od[-6], od[-7], mid, od[3]):
            f.write('date %d\n' % d)
        for c in (full[0], full[2]):
            f.write('code %s\n' % c)
    return [[str(d)] for d in listed], bars, values


if __name__ == '__main__':
    main()
