// The chat page: public area, own area and marquee strip. The client hands lines over in batches (lhLines).
(function () {
  "use strict";
  var KEEP = 500;  // newest lines per area
  var areas = {
    1: {box: document.getElementById("public"), newer: document.getElementById("publicNewer")},
    2: {box: document.getElementById("own"), newer: document.getElementById("ownNewer")}
  };
  var stats = {received: 0, cleanMs: 0, appendMs: 0};
  window.lhStats = stats;

  function atBottom(box) { return box.scrollHeight - box.scrollTop - box.clientHeight < 24; }
  // A reader scrolled up keeps his place while old lines leave above him (the engine's scroll anchoring); an
  // area that follows the newest line scrolls by itself and does without it.
  function setFollow(area, follow) {
    if (area.follow === follow) return;
    area.follow = follow;
    area.box.style.overflowAnchor = follow ? "none" : "auto";
  }
  // Whether the area is where its own last scroll left it.
  function ownPosition(area) { return area.ownTop !== null && Math.abs(area.box.scrollTop - area.ownTop) <= 1; }

  // New lines are laid out once per frame, and an area that follows the newest line scrolls then, never once per
  // line or batch. Whether it follows changes only when somebody else scrolls it: the area's own scrolls are
  // known by the position they left. While new lines wait for their frame, the layout no longer tells whether
  // the reader was at the bottom, and the area also moves by itself (old lines go, a line's real height replaces
  // its estimate): then only a scroll right after the user's own wheel, key, pointer or touch counts. Lines off
  // screen are not laid out at all (see the page's style), so a line's height is known once it shows: the area
  // scrolls again for a few frames after new lines came, until it rests at the bottom.
  var userAt = -1e9;
  ["wheel", "keydown", "mousedown", "touchstart"].forEach(function (type) {
    document.addEventListener(type, function () { userAt = performance.now(); }, {capture: true, passive: true});
  });
  var SETTLE_FRAMES = 3;
  var frameAsked = false;
  function askFrame() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(onFrame);
  }
  function onFrame() {
    frameAsked = false;
    Object.keys(areas).forEach(function (k) {
      var area = areas[k];
      if (!area.waiting && area.settle <= 0) return;
      if (!area.waiting && !ownPosition(area)) {
        // Somebody else scrolled since: that decides.
        area.ownTop = null;
        setFollow(area, atBottom(area.box));
        area.settle = 0;
        return;
      }
      if (area.follow) {
        if (area.waiting || !atBottom(area.box)) {
          area.box.scrollTop = area.box.scrollHeight;
          area.ownTop = area.box.scrollTop;
        }
      } else if (area.waiting) {
        area.newer.classList.add("on");
      }
      area.settle = area.waiting ? SETTLE_FRAMES : area.settle - 1;
      area.waiting = false;
      if (area.settle > 0) askFrame();
    });
  }

  Object.keys(areas).forEach(function (k) {
    var area = areas[k];
    area.follow = null;
    setFollow(area, true);
    area.waiting = false;
    area.settle = 0;
    area.ownTop = null;
    area.box.addEventListener("scroll", function () {
      if (ownPosition(area)) return;
      if (area.waiting && performance.now() - userAt > 1000) return;
      area.ownTop = null;
      setFollow(area, atBottom(area.box));
      if (area.follow) area.newer.classList.remove("on");
    });
    area.newer.addEventListener("click", function () {
      setFollow(area, true);
      area.box.scrollTop = area.box.scrollHeight;
      area.ownTop = area.box.scrollTop;
      area.newer.classList.remove("on");
    });
  });

  function append(area, nodes) {
    if (!nodes.length) return;
    // The first lines since the last frame: the layout is current, and a scroll whose event has not come yet
    // (a script's) is seen here.
    if (!area.waiting && !ownPosition(area)) {
      area.ownTop = null;
      setFollow(area, atBottom(area.box));
    }
    var fragment = document.createDocumentFragment();
    for (var i = 0; i < nodes.length; ++i) fragment.appendChild(nodes[i]);
    // Each area keeps its newest KEEP lines: the oldest go in one step before the new ones arrive.
    var extra = area.box.childElementCount + nodes.length - KEEP;
    if (extra >= area.box.childElementCount) {
      area.box.textContent = "";
    } else if (extra > 0) {
      var range = document.createRange();
      range.setStartBefore(area.box.firstChild);
      range.setEndAfter(area.box.children[extra - 1]);
      range.deleteContents();
    }
    area.box.appendChild(fragment);
    while (area.box.childElementCount > KEEP) area.box.removeChild(area.box.firstElementChild);
    stats.received += nodes.length;
    area.waiting = true;
    askFrame();
  }

  // items: [[kind, line, flag], ...] in the order written; kind 1 public area, 2 own area, 5 marquee. A line is
  // markup, or [frame, piece, ...] (see lhCleanLines). Every line is cleaned and goes into the page.
  window.lhLines = function (items) {
    var started = performance.now();
    var lines = lhCleanLines(items.map(function (item) { return item[1]; }));
    var cleaned = performance.now();
    stats.cleanMs += cleaned - started;
    var groups = {1: [], 2: []};
    for (var j = 0; j < items.length; ++j) {
      var kind = items[j][0];
      if (kind === 5) {
        showMarquee(lines[j]);
        ++stats.received;
      } else if (groups[kind]) {
        groups[kind].push(lines[j]);
      }
    }
    append(areas[1], groups[1]);
    append(areas[2], groups[2]);
    stats.appendMs += performance.now() - cleaned;
  };

  window.publicmsg = function (html) { window.lhLines([[1, html, 0]]); };
  window.selfmsg = function (html, type) { window.lhLines([[2, html, Number(type) || 0]]); };
  window.marquee = function (html) { window.lhLines([[5, html, 0]]); };

  var marqueeBox = document.getElementById("marquee");
  var marqueeTimer = 0;
  function showMarquee(line) {
    marqueeBox.textContent = "";
    var track = document.createElement("div");
    track.className = "track";
    track.appendChild(line);
    marqueeBox.appendChild(track);
    marqueeBox.classList.add("on");
    var travel = marqueeBox.clientWidth + track.scrollWidth + 16;
    var seconds = Math.max(8, travel / 70);
    track.style.setProperty("--travel", (-travel) + "px");
    track.style.animationDuration = seconds + "s";
    track.style.animationIterationCount = "3";
    clearTimeout(marqueeTimer);
    marqueeTimer = setTimeout(function () {
      marqueeBox.classList.remove("on");
      marqueeBox.textContent = "";
    }, seconds * 3000);
  }

  window.setSize = function (width, height) {
    var w = Number(width), h = Number(height);
    var root = document.getElementById("root");
    root.style.width = w > 0 ? w + "px" : "100%";
    root.style.height = h > 0 ? h + "px" : "100%";
  };

  // A rebroadcast link marks its line once used (the line's own click attribute is never kept).
  window.Congrate = function (element) { if (element) element.classList.add("sent"); };
  document.addEventListener("click", function (event) {
    var link = event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    var href = link.getAttribute("href") || "";
    if (/^(?:blindbox|luckyinfo):/i.test(href)) window.Congrate(link.parentElement);
  });
})();
