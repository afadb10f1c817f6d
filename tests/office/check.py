#!/usr/bin/env python3
# tests/office/check.py: prepares the market for the office round trip and compares what the
# spreadsheet read from the plug-in's files with the files themselves.
#
# The spreadsheet's sheets come back as UTF-8 CSV with every text cell quoted. Each original
# line is split on its separator and decoded from code page 936; the sheet row of the same
# number must hold exactly those cells, with nothing after the line's last field.
import csv
import sys

CP = "gbk"  # code page 936 as Python names it
SOH = b"\x01"  # the text delimiter handed to the import filter: never in the files

HORIZONS = ["1日涨跌幅", "3日涨跌幅", "5日涨跌幅", "10日涨跌幅"]
COMBINED = "1,3,5,10共含股票"
TABLE_HEADER = ["序号", "+Top", "-Top", "+Low", "-Low"]
BOARD_TITLE = "沪深两市收盘状况："
INDEX_HEADER = ("市场,日期,开,高,低,收,涨跌幅,成交额,成交量,主力买入额,主力卖出额,私募买入额,"
                "私募卖出额,散户买入额,散户卖出额,主力持仓,散户敢死队买入额,散户敢死队卖出额").split(",")
INDEX_LABELS = ["沪市", "深成", "深综"]
BOARDS_TITLE = "所有行业板块买卖情况："
BOARD_HEADER = ("日期,代码,名称,主力买入额,主力卖出额,私募买入额,私募卖出额,散户买入额,散户卖出额,"
                "开盘价,收盘价,最高价,最低价,涨跌幅,成交额,成交量,流通盘,流通市值,主力持仓,"
                "散户敢死队买入额,散户敢死队卖出额").split(",")
STOCKS_TITLE = "所有个股买卖情况："
STOCK_HEADER = BOARD_HEADER[:1] + ["股票代码", "股票名称"] + BOARD_HEADER[3:]

# Names given to goods before the run: commas shift a line's fields, a leading quote would be
# taken for a quoted field by a reader that expects quoting.
LONG_STOCK_NAME = '"星河"食品,股份'
BOARD_NAME = "测试,板块,指数"


class Failures:
    def __init__(self, what):
        self.what = what
        self.messages = []

    def add(self, message):
        if len(self.messages) < 20:
            self.messages.append(message)
        elif len(self.messages) == 20:
            self.messages.append("... (further failures not shown)")

    def finish(self, summary):
        if self.messages:
            print(f"FAIL {self.what}:")
            for m in self.messages:
                print("  " + m)
            sys.exit(1)
        print(f"ok   {self.what}: {summary}")


def read_lines(path, f):
    """The file's lines as bytes, after checking CR LF after every line and no SOH."""
    data = open(path, "rb").read()
    if not data.endswith(b"\r\n"):
        f.add(f"{path} does not end with CR LF")
    if SOH in data:
        f.add(f"{path} holds byte 0x01, the import's text delimiter")
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for n, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            f.add(f"line {n}: a bare CR or LF")
    return lines


def decode(cell, where, f):
    try:
        return cell.decode(CP)
    except UnicodeDecodeError as e:
        f.add(f"{where}: not code page 936 text ({e})")
        return cell.decode(CP, "replace")


def read_sheet(path):
    with open(path, encoding="utf-8", newline="") as fh:
        return list(csv.reader(fh))


def compare_row(n, fields, row, f):
    """The sheet row holds the fields in order and nothing after them."""
    padded = row + [""] * (len(fields) - len(row))
    if padded[:len(fields)] != fields:
        for i, (a, b) in enumerate(zip(fields, padded)):
            if a != b:
                f.add(f"line {n} column {i + 1}: file has {a!r}, sheet has {b!r}")
                break
    extra = [c for c in padded[len(fields):] if c != ""]
    if extra:
        f.add(f"line {n}: sheet has {len(fields) + len(extra)}+ cells, the line {len(fields)}: "
              f"extra {extra[:3]!r}")


def used_cells(row):
    n = len(row)
    while n and row[n - 1] == "":
        n -= 1
    return n


def compare_sheet(orig_rows, sheet, f):
    """orig_rows: decoded fields per line. Returns the number of non-empty cells compared."""
    if len(sheet) != len(orig_rows):
        f.add(f"sheet has {len(sheet)} rows, file has {len(orig_rows)} lines")
    cells = 0
    for n, (fields, row) in enumerate(zip(orig_rows, sheet), 1):
        compare_row(n, fields, row, f)
        cells += sum(1 for c in fields if c)
    return cells


def has_cjk(text):
    return any("\u4e00" <= ch <= "\u9fff" for ch in text)


# --- probe: is the character set token code page 936? ---------------------------------------

def cmd_probe(out):
    """A comma-separated file of every double-byte character of code page 936, ten a field."""
    chars = []
    for lead in range(0x81, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)):
            b = bytes([lead, trail])
            try:
                b.decode(CP)
            except UnicodeDecodeError:
                continue
            chars.append(b)
    lines = [",".join(TABLE_HEADER + HORIZONS + [BOARD_TITLE, STOCKS_TITLE]).encode(CP)]
    lines.append(",".join(INDEX_HEADER).encode(CP))
    for i in range(0, len(chars), 190):
        chunk = chars[i:i + 190]
        lines.append(b",".join(b"".join(chunk[j:j + 10]) for j in range(0, len(chunk), 10)))
    open(out, "wb").write(b"".join(line + b"\r\n" for line in lines))


def cmd_check_probe(orig, converted, expect):
    f = Failures(f"character set probe ({expect})")
    rows = [[decode(c, f"probe line {n}", f) for c in line.split(b",")]
            for n, line in enumerate(read_lines(orig, f), 1)]
    sheet = read_sheet(converted)
    chars = sum(len(c) for r in rows for c in r)
    if expect == "match":
        cells = compare_sheet(rows, sheet, f)
        f.finish(f"{len(rows)} lines, {cells} cells, {chars} characters back as written")
    else:
        # The same file read as UTF-8 must not come back right: the token is what decides.
        right = sum(1 for fields, row in zip(rows, sheet) for a, b in zip(fields, row)
                    if has_cjk(a) and a == b)
        total = sum(1 for fields in rows for a in fields if has_cjk(a))
        if not sheet or right:
            f.add(f"{right} of {total} Chinese cells came back right from a UTF-8 read")
        f.finish(f"read as UTF-8 none of {total} Chinese cells comes back, so the token decides")


# --- the market: names with commas and quotes, the stock with the longest history ----------

def read_bundle_csv(bundle, name):
    with open(f"{bundle}/{name}", encoding="utf-8", newline="") as fh:
        return list(csv.reader(fh))


def cmd_prepare(bundle):
    """Renames goods in the bundle and prints the code of an A-share with the longest history."""
    goods = read_bundle_csv(bundle, "goods.csv")
    cats = read_bundle_csv(bundle, "categories.csv")
    bars = read_bundle_csv(bundle, "bars.csv")
    counts = {}
    for r in bars[1:]:
        counts[r[0]] = counts.get(r[0], 0) + 1
    ashares = [r[2] for r in cats[1:] if r[0] == "内地股市\\沪深A股"]
    boards = [r[2] for r in cats[1:] if r[0] == "内地股市\\行业板块指数"]
    if not ashares or not boards:
        sys.exit("the market has no A-shares or no boards")
    stock = max(ashares, key=lambda c: (counts.get(c, 0), -ashares.index(c)))
    board = boards[0]
    for r in goods[1:]:
        if r[0] == stock:
            r[1] = LONG_STOCK_NAME
        elif r[0] == board:
            r[1] = BOARD_NAME
    with open(f"{bundle}/goods.csv", "w", encoding="utf-8", newline="") as fh:
        csv.writer(fh, lineterminator="\r\n").writerows(goods)
    print(stock)


# --- the result table ------------------------------------------------------------------------

def cmd_check_table(orig, converted, scope):
    f = Failures(f"result table {orig.rsplit('/', 1)[-1]}")
    lines = read_lines(orig, f)
    rows = []
    for n, line in enumerate(lines, 1):
        fields = [decode(c, f"line {n}", f) for c in line.split(b"\t")]
        if len(fields) != 5:
            f.add(f"line {n} has {len(fields)} fields, not 5")
        rows.append(fields)
    if not rows or rows[0] != TABLE_HEADER:
        f.add(f"header is {rows[:1]!r}")
    if len(rows) < 2:
        f.add("the table has no rows")
    sheet = read_sheet(converted)
    cells = compare_sheet(rows, sheet, f)
    width = max((used_cells(r) for r in sheet), default=0)
    if width != 5:
        f.add(f"the sheet uses {width} columns, not 5")

    titles = [r[0] for r in sheet[1:] if r and r[0]]
    unknown = [t for t in titles if t not in HORIZONS + [COMBINED]]
    if unknown:
        f.add(f"unexpected first-column texts {unknown[:3]!r}")
    order = HORIZONS + [COMBINED]
    if titles != sorted(titles, key=lambda t: order.index(t) if t in order else -1) or \
            len(set(titles)) != len(titles):
        f.add(f"first-column texts out of order or repeated: {titles!r}")
    if scope == "all" and not set(titles) & set(HORIZONS):
        f.add("no horizon title in the sheet")
    names = sum(1 for r in sheet[1:] for c in r[1:] if has_cjk(c))
    if names == 0:
        f.add("no cell with goods names")
    quoted = sum(1 for r in sheet[1:] for c in r[1:] if LONG_STOCK_NAME in c)
    f.finish(f"{len(rows)} lines = {len(sheet)} rows of 5 cells, {cells} cells equal, "
             f"titles {sorted(set(titles), key=(HORIZONS + [COMBINED]).index)}, "
             f"{names} cells with goods names ({quoted} with {LONG_STOCK_NAME!r})")


# --- the index and board file and the stock file --------------------------------------------

def split_line(line, n, f):
    return [decode(c, f"line {n}", f) for c in line.split(b",")]


def check_title(n, fields, title, count, f):
    if fields != [title] + [""] * (count - 1):
        f.add(f"line {n}: title line is {fields!r}, not {title!r} and {count - 1} commas")


def check_goods_line(n, fields, width, names, f, label):
    """A board or stock line: width fields plus one per comma in the goods' name."""
    if len(fields) < 3:
        f.add(f"line {n}: {label} line with {len(fields)} fields")
        return None
    name = names.get(fields[1])
    if name is None:
        f.add(f"line {n}: code {fields[1]!r} is not a goods of the market")
        return None
    shift = name.count(",")
    if len(fields) != width + shift:
        f.add(f"line {n}: {len(fields)} fields, {label} {fields[1]} named {name!r} needs "
              f"{width} + {shift}")
    elif ",".join(fields[2:3 + shift]) != name:
        f.add(f"line {n}: name fields {fields[2:3 + shift]!r} are not {name!r}")
    return name


def cmd_check_export(bundle, board_orig, board_conv, stock_orig, stock_conv):
    names = {r[0]: r[1] for r in read_bundle_csv(bundle, "goods.csv")[1:]}

    f = Failures(f"index and board file {board_orig.rsplit('/', 1)[-1]}")
    rows = [split_line(l, n, f) for n, l in enumerate(read_lines(board_orig, f), 1)]
    check_title(1, rows[0] if rows else [], BOARD_TITLE, 16, f)
    if rows[1:2] != [[""]]:
        f.add("line 2 is not empty")
    if rows[2:3] != [INDEX_HEADER]:
        f.add(f"line 3 is not the index header: {rows[2:3]!r}")
    i = 3
    labels = []
    while i < len(rows) and rows[i] != [""]:
        if len(rows[i]) != 18:
            f.add(f"line {i + 1}: index line with {len(rows[i])} fields, not 18")
        labels.append(rows[i][0])
        i += 1
    if labels != INDEX_LABELS:
        f.add(f"index lines {labels!r}, not {INDEX_LABELS!r}")
    if rows[i:i + 1] != [[""]]:
        f.add(f"line {i + 1} is not the empty line after the indices")
    check_title(i + 2, rows[i + 1] if i + 1 < len(rows) else [], BOARDS_TITLE, 19, f)
    if rows[i + 2:i + 3] != [[""]]:
        f.add(f"line {i + 3} is not empty")
    if rows[i + 3:i + 4] != [BOARD_HEADER]:
        f.add(f"line {i + 4} is not the board header: {rows[i + 3:i + 4]!r}")
    boards = [check_goods_line(n, rows[n - 1], 21, names, f, "board")
              for n in range(i + 5, len(rows) + 1)]
    if not boards:
        f.add("no board lines")
    if BOARD_NAME not in boards:
        f.add(f"the board named {BOARD_NAME!r} has no line")
    sheet = read_sheet(board_conv)
    cells = compare_sheet(rows, sheet, f)
    shifted = sum(1 for b in boards if b and "," in b)
    f.finish(f"{len(rows)} lines = {len(sheet)} rows; titles 16 and 19 fields, {len(labels)} "
             f"index lines of 18, {len(boards)} board lines of 21 ({shifted} shifted by commas "
             f"in the name); {cells} cells equal")

    f = Failures(f"stock file {stock_orig.rsplit('/', 1)[-1]}")
    rows = [split_line(l, n, f) for n, l in enumerate(read_lines(stock_orig, f), 1)]
    check_title(1, rows[0] if rows else [], STOCKS_TITLE, 19, f)
    if rows[1:2] != [[""]]:
        f.add("line 2 is not empty")
    if rows[2:3] != [STOCK_HEADER]:
        f.add(f"line 3 is not the stock header: {rows[2:3]!r}")
    stocks = [check_goods_line(n, rows[n - 1], 21, names, f, "stock")
              for n in range(4, len(rows) + 1)]
    if not stocks:
        f.add("no stock lines")
    comma_names = sorted({s for s in stocks if s and "," in s})
    if LONG_STOCK_NAME not in comma_names:
        f.add(f"the stock named {LONG_STOCK_NAME!r} has no line")
    sheet = read_sheet(stock_conv)
    cells = compare_sheet(rows, sheet, f)
    cjk = sum(1 for s in stocks if s and has_cjk(s))
    f.finish(f"{len(rows)} lines = {len(sheet)} rows; title 19 fields, header and {len(stocks)} "
             f"stock lines of 21, shifted for {comma_names!r}; {cjk} Chinese names and "
             f"{cells} cells equal")


def cmd_columns(sep, *paths):
    """The most fields of any line: how many columns the import must set to text."""
    s = {"tab": b"\t", "comma": b","}[sep]
    print(max(line.count(s) + 1 for p in paths for line in open(p, "rb").read().split(b"\r\n")))


COMMANDS = {
    "probe": cmd_probe,
    "check-probe": cmd_check_probe,
    "prepare": cmd_prepare,
    "check-table": cmd_check_table,
    "check-export": cmd_check_export,
    "columns": cmd_columns,
}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit(f"usage: check.py {'|'.join(COMMANDS)} ARGS...")
    COMMANDS[sys.argv[1]](*sys.argv[2:])
