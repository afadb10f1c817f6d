/* host/report/report.js: the analysis report's own script. Search, sorting and the CSV download */
/* of the pair table; with the charting library present, the histograms and the pair charts from */
/* the page's data (the element "report-data"). */
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);

  /* ---- the pair table ---------------------------------------------------------------------- */
  var table = document.getElementById('pair-table');
  var body = table ? table.tBodies[0] : null;
  var heads = table ? Array.prototype.slice.call(table.tHead.rows[0].cells) : [];
  var search = document.getElementById('search');
  var shownCount = document.getElementById('shown-count');
  var figures = Array.prototype.slice.call(document.querySelectorAll('figure[data-find]'));

  function rows() { return Array.prototype.slice.call(body.rows); }
  function cellText(row, column) { return row.cells[column].textContent; }

  function applySearch() {
    var query = search.value.trim().toLowerCase();
    var shown = 0;
    rows().forEach(function (row) {
      var hit = !query || row.getAttribute('data-find').toLowerCase().indexOf(query) >= 0;
      row.classList.toggle('hidden', !hit);
      if (hit) ++shown;
    });
    shownCount.textContent = String(shown);
    figures.forEach(function (figure) {
      var hit = query && figure.getAttribute('data-find').toLowerCase().indexOf(query) >= 0;
      figure.classList.toggle('hit', !!hit);
      figure.classList.toggle('dim', !!query && !hit);
    });
  }

  function sortBy(column, descending) {
    var numeric = heads[column].getAttribute('data-type') === 'number';
    var keyed = rows().map(function (row, i) {
      var text = cellText(row, column);
      return { row: row, i: i, key: numeric ? (text === '' ? -Infinity : parseFloat(text)) : text };
    });
    keyed.sort(function (x, y) {
      var c = numeric ? x.key - y.key : x.key.localeCompare(y.key, 'zh-CN');
      if (descending) c = -c;
      return c || x.i - y.i;
    });
    keyed.forEach(function (k) { body.appendChild(k.row); });
    heads.forEach(function (th, i) {
      if (i === column) th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      else th.removeAttribute('aria-sort');
    });
  }

  function csvField(text, numeric) {
    /* A text cell a spreadsheet would take for a formula is kept as text. */
    if (!numeric && /^[=+\-@\t\r]/.test(text)) text = "'" + text;
    return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  function tableCsv() {
    var numeric = heads.map(function (th) { return th.getAttribute('data-type') === 'number'; });
    var lines = [heads.map(function (th) { return csvField(th.getAttribute('data-label'), false); })
      .join(',')];
    rows().forEach(function (row) {
      if (row.classList.contains('hidden')) return;
      lines.push(Array.prototype.map.call(row.cells, function (td, i) {
        return csvField(td.textContent, numeric[i]);
      }).join(','));
    });
    return '\ufeff' + lines.join('\r\n') + '\r\n';
  }

  if (table) {
    heads.forEach(function (th, i) {
      th.addEventListener('click', function () {
        sortBy(i, th.getAttribute('aria-sort') === 'ascending');
      });
    });
    var sortKey = document.getElementById('sort-key');
    if (sortKey) {
      sortKey.addEventListener('change', function () {
        var v = sortKey.value.split(':');
        sortBy(parseInt(v[0], 10), v[1] === 'd');
      });
    }
    search.addEventListener('input', applySearch);
    document.getElementById('csv').addEventListener('click', function () {
      var blob = new Blob([tableCsv()], { type: 'text/csv;charset=utf-8' });
      var link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'analysis-' + data.date + '.csv';
      document.body.appendChild(link);
      link.click();
      setTimeout(function () { URL.revokeObjectURL(link.href); link.remove(); }, 1000);
    });
  }

  /* ---- charts ------------------------------------------------------------------------------ */
  if (typeof Chart === 'undefined') return;
  Chart.defaults.animation = false;
  Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
  Chart.defaults.color = '#52606d';
  var colourA = '#1f5fbf', colourB = '#e8890c';

  function shortDate(d) { return String(d).slice(4, 6) + '-' + String(d).slice(6); }

  /* Dashed lines at given x and y values, drawn over the chart area. */
  var guides = {
    id: 'guides',
    afterDatasetsDraw: function (chart, args, options) {
      var ctx = chart.ctx, area = chart.chartArea;
      ctx.save();
      ctx.setLineDash([4, 3]);
      ctx.lineWidth = 1;
      ctx.strokeStyle = options.colour || '#7b8794';
      (options.x || []).forEach(function (v) {
        var px = chart.scales.x.getPixelForValue(v);
        if (px < area.left || px > area.right) return;
        ctx.beginPath(); ctx.moveTo(px, area.top); ctx.lineTo(px, area.bottom); ctx.stroke();
      });
      (options.y || []).forEach(function (v) {
        var py = chart.scales.y.getPixelForValue(v);
        if (py < area.top || py > area.bottom) return;
        ctx.beginPath(); ctx.moveTo(area.left, py); ctx.lineTo(area.right, py); ctx.stroke();
      });
      ctx.restore();
    }
  };

  data.horizons.forEach(function (h) {
    var canvas = document.getElementById(h.canvas);
    if (!canvas) return;
    var width = 2 / h.bins.length;
    var points = h.bins.map(function (n, b) { return { x: -1 + width * (b + 0.5), y: n }; });
    new Chart(canvas, {
      type: 'bar',
      data: { datasets: [{
        label: '系数个数', data: points, barPercentage: 1, categoryPercentage: 1,
        backgroundColor: points.map(function (p) {
          return Math.abs(p.x) - width / 2 >= data.threshold ? (p.x > 0 ? '#c62828' : '#1b7f3b')
            : Math.abs(p.x) + width / 2 > data.threshold ? '#9aa5b1' : '#cbd2d9';
        })
      }] },
      options: {
        responsive: true, maintainAspectRatio: false,
        plugins: {
          legend: { display: false },
          guides: { x: [-data.threshold, data.threshold], colour: '#243b53' },
          tooltip: { callbacks: {
            title: function (items) {
              var x = items[0].raw.x;
              return (x - width / 2).toFixed(2) + ' … ' + (x + width / 2).toFixed(2);
            },
            label: function (c) { return c.raw.y.toLocaleString('zh-CN') + ' 对'; }
          } }
        },
        scales: {
          x: { type: 'linear', min: -1, max: 1, offset: false, grid: { display: false },
               ticks: { stepSize: 0.5 }, title: { display: true, text: '相关系数' } },
          y: { beginAtZero: true, ticks: { maxTicksLimit: 5 } }
        }
      },
      plugins: [guides]
    });
  });

  data.pairs.forEach(function (p) {
    var closes = document.getElementById(p.id + '-c');
    var changes = document.getElementById(p.id + '-s');
    if (!closes || !changes) return;
    var stocks = [p.a, p.b];
    /* The closes the horizon's 20 changes use: the last 20 + days of each stock's own bars. */
    var first = 30 - (20 + p.days);
    var spans = stocks.map(function (s) {
      var byDate = {};
      var base = s.closes[first];
      for (var i = first; i < s.dates.length; ++i) byDate[s.dates[i]] = s.closes[i];
      return { byDate: byDate, base: base };
    });
    var dates = {};
    stocks.forEach(function (s) {
      for (var i = first; i < s.dates.length; ++i) dates[s.dates[i]] = true;
    });
    var labels = Object.keys(dates).map(Number).sort(function (x, y) { return x - y; });
    new Chart(closes, {
      type: 'line',
      data: {
        labels: labels.map(shortDate),
        datasets: stocks.map(function (s, k) {
          var own = spans[k].byDate, other = spans[1 - k].byDate;
          return {
            label: s.name, borderColor: k ? colourB : colourA, backgroundColor: k ? colourB : colourA,
            borderWidth: 2, spanGaps: false,
            data: labels.map(function (d) {
              return own[d] === undefined || !spans[k].base ? null : own[d] * 100 / spans[k].base;
            }),
            /* A point where the other stock has no bar that day. */
            pointRadius: labels.map(function (d) {
              return own[d] !== undefined && other[d] === undefined ? 3 : 0;
            })
          };
        })
      },
      options: {
        responsive: true, maintainAspectRatio: false,
        interaction: { mode: 'index', intersect: false },
        plugins: {
          legend: { display: false },
          tooltip: { callbacks: { label: function (c) {
            var s = stocks[c.datasetIndex], value = spans[c.datasetIndex].byDate[labels[c.dataIndex]];
            return s.code + ' ' + s.name + ': ' + (value === undefined ? '无K线' :
              value + ' (' + c.parsed.y.toFixed(2) + ')');
          } } }
        },
        scales: {
          x: { ticks: { maxTicksLimit: 4, maxRotation: 0, font: { size: 10 } }, grid: { display: false } },
          y: { ticks: { font: { size: 10 }, maxTicksLimit: 5 }, grid: { color: '#eef1f4' },
               title: { display: true, text: '收盘价，首日 = 100', font: { size: 10 } } }
        }
      }
    });
    var points = p.a.changes.map(function (x, m) {
      return { x: x, y: p.b.changes[m], m: m };
    });
    new Chart(changes, {
      type: 'scatter',
      data: { datasets: [{ data: points, pointRadius: 3, borderColor: '#486581',
                           backgroundColor: 'rgba(72,101,129,0.55)' }] },
      options: {
        responsive: true, maintainAspectRatio: false,
        plugins: {
          legend: { display: false },
          guides: { x: [p.a.centre], y: [p.b.centre] },
          tooltip: { callbacks: { label: function (c) {
            var m = c.raw.m;
            return [p.a.name + ' ' + shortDate(p.a.dates[29 - m]) + ': ' + c.raw.x.toFixed(2) + '%',
                    p.b.name + ' ' + shortDate(p.b.dates[29 - m]) + ': ' + c.raw.y.toFixed(2) + '%'];
          } } }
        },
        scales: {
          x: { ticks: { font: { size: 10 }, maxTicksLimit: 4 }, grid: { color: '#eef1f4' },
               title: { display: true, text: p.a.code + ' %', color: colourA, font: { size: 10 } } },
          y: { ticks: { font: { size: 10 }, maxTicksLimit: 4 }, grid: { color: '#eef1f4' },
               title: { display: true, text: p.b.code + ' %', color: colourB, font: { size: 10 } } }
        }
      },
      plugins: [guides]
    });
  });
})();
