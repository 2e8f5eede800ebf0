// Shared by the chat and horn pages: every fragment the client hands over is cleaned once more here, with the
// same allow-list the client uses, before it becomes part of the page. Whatever slips past the client (a
// future caller, a bug) still cannot run script, load remote content or leave the chat's own styles.
(function () {
  "use strict";

  var TAGS = ["b", "i", "u", "br", "font", "span", "img", "div", "a"];
  var ATTRS = ["style", "class", "face", "size", "color", "src", "width", "height", "href"];
  var LINK = /^(?:durryid|download|blindbox|luckyinfo):\/\//i;
  var FAMILY = /^[A-Za-z0-9 _,\-\u0080-\uffff]{1,64}$/;
  var SIZE = /^(?:\d{1,3}(?:\.\d{1,2})?(?:px|pt|em|%)|xx-small|x-small|small|medium|large|x-large|xx-large)$/i;
  var COLOUR = /^(?:#[0-9a-f]{3,8}|[a-z]{3,20}|rgb\(\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*\d{1,3}\s*\))$/i;
  var FONT_SIZE_ATTR = /^[+-]?[1-7]$/;
  var DIMENSION = /^\d{1,4}$/;
  var CLASS = /^[A-Za-z0-9_ -]{1,64}$/;

  // The program folder: the page lives in <program>/data/.
  var base = decodeURIComponent(location.pathname).replace(/\/data\/[^\/]*$/, "");
  var imageRoots = [base + "/data/Emotions/", base + "/skin/"];

  // A picture from the program folder: a percent-encoded file: URL (the client writes every picture so, since the
  // folder may hold blanks and CJK), or a bare absolute path without URL syntax. The decoded path must lie inside
  // a root, without "." or ".." segments.
  function allowedImage(src) {
    var path = String(src);
    if (/^file:\/\//i.test(path)) {
      if (/[?#]/.test(path)) return false;
      try {
        path = decodeURIComponent(path.slice(7));
      } catch (e) {
        return false;
      }
    } else if (/[%?#]/.test(path)) {
      return false;
    }
    if (path.charAt(0) !== "/" || path.length > 1024) return false;
    if (/[\u0000-\u001f\u007f\\]/.test(path)) return false;
    if (/\/\.{1,2}\/|\/\/|\/$|\.$/.test(path)) return false;
    for (var i = 0; i < imageRoots.length; ++i) {
      if (path.length > imageRoots[i].length && path.indexOf(imageRoots[i]) === 0) return true;
    }
    return false;
  }

  function filterStyle(style) {
    var kept = {};
    String(style).split(";").forEach(function (decl) {
      var colon = decl.indexOf(":");
      if (colon < 0) return;
      var name = decl.slice(0, colon).trim().toLowerCase();
      var value = decl.slice(colon + 1).trim();
      if (name === "font-family" && FAMILY.test(value)) kept[name] = value;
      else if (name === "font-size" && SIZE.test(value)) kept[name] = value;
      else if (name === "color" && COLOUR.test(value)) kept[name] = value;
      else if ((name === "margin-bottom" || name === "font-weight") && /^(?:\d{1,2}px|bold|normal)$/i.test(value))
        kept[name] = value;  // the client's own line wrappers
    });
    return Object.keys(kept).map(function (k) { return k + ":" + kept[k]; }).join(";");
  }

  DOMPurify.setConfig({
    ALLOWED_TAGS: TAGS,
    ALLOWED_ATTR: ATTRS,
    ALLOWED_URI_REGEXP: /^(?:(?:durryid|download|blindbox|luckyinfo):\/\/|file:\/\/\/|\/)/i,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
    RETURN_DOM_FRAGMENT: true,
  });

  DOMPurify.addHook("uponSanitizeAttribute", function (node, data) {
    var tag = node.nodeName.toLowerCase();
    var name = data.attrName;
    var value = data.attrValue;
    var keep = true;
    if (name === "href") keep = tag === "a" && LINK.test(value);
    else if (name === "src") keep = tag === "img" && allowedImage(value);
    else if (name === "width" || name === "height") keep = tag === "img" && DIMENSION.test(value);
    else if (name === "face") keep = tag === "font" && FAMILY.test(value);
    else if (name === "size") keep = tag === "font" && FONT_SIZE_ATTR.test(value);
    else if (name === "color") keep = tag === "font" && COLOUR.test(value);
    else if (name === "class") keep = CLASS.test(value);
    else if (name === "style") {
      data.attrValue = filterStyle(value);
      keep = data.attrValue !== "";
    } else keep = false;
    if (!keep) data.keepAttr = false;
  });

  // Cleaned fragments by their markup. The result depends on the markup alone (the allow-list and the hooks
  // never change), so a fragment seen again, such as the sender part of a chat line, is cloned instead of
  // cleaned again. Kept are the newest CACHE_SIZE fragments of at most CACHE_TEXT characters.
  var CACHE_SIZE = 512, CACHE_TEXT = 4096;
  var cache = new Map();
  // Kept fragments live here, a document that runs and loads nothing, rather than each in the document of
  // the pass that cleaned it.
  var store = document.implementation.createHTMLDocument("");

  function remember(html, node) {
    if (html.length > CACHE_TEXT) return;
    if (cache.size >= CACHE_SIZE) cache.delete(cache.keys().next().value);
    cache.set(html, store.adoptNode(node));
  }

  function recall(html) {
    var node = cache.get(html);
    if (node !== undefined) {
      // Most recently used last, so the oldest goes first.
      cache.delete(html);
      cache.set(html, node);
    }
    return node;
  }

  // A picture without an allowed source shows nothing useful: drop it.
  function dropEmptyImages(node) {
    var images = node.querySelectorAll("img:not([src])");
    for (var k = 0; k < images.length; ++k) images[k].remove();
  }

  // Cleans each markup text into a <div class="lh-line"> holding the result (in the sanitiser's own document).
  // All of them go through one pass; should a text reach beyond its own wrapper all the same (an unclosed comment,
  // a stray end tag), that pass is not used and each text is cleaned on its own, so no text spills into another.
  // The parser carries a formatting element left open (<b>, <a href>, …) into the text that follows: these end
  // tags close any a text left open (three times: the parser keeps up to three alike) and do nothing otherwise.
  var CLOSE_FORMATTING = (function () {
    var names = ["a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"];
    var once = names.map(function (name) { return "</" + name + ">"; }).join("");
    return once + once + once;
  })();

  function cleanEach(htmlList) {
    var joined = "";
    for (var i = 0; i < htmlList.length; ++i) {
      joined += '<div class="lh-line">' + htmlList[i] + CLOSE_FORMATTING + "</div>";
    }
    var fragment = DOMPurify.sanitize(joined);
    var out = [];
    var node = fragment.firstChild;
    while (node && out.length <= htmlList.length) {
      if (node.nodeType !== 1 || node.nodeName !== "DIV" || node.className !== "lh-line") break;
      out.push(node);
      node = node.nextSibling;
    }
    if (node || out.length !== htmlList.length) {
      out = [];
      for (var j = 0; j < htmlList.length; ++j) {
        var one = DOMPurify.sanitize(htmlList[j]);
        var line = one.ownerDocument.createElement("div");
        line.className = "lh-line";
        line.appendChild(one);
        out.push(line);
      }
    }
    out.forEach(dropEmptyImages);
    return out;
  }

  // Lines in, one sanitising pass for the whole batch; out: one <div class="lh-line"> of this document per line,
  // in order. A line is a markup text, or an array of texts: the line's frame (an element holding the rest) and
  // its pieces, each cleaned on its own.
  window.lhCleanLines = function (lines) {
    // The cleaned node of each distinct text of the batch, taken from the cache up front: keeping new texts
    // may push older ones out of it while the batch is built.
    var nodes = new Map(), missing = [];
    function need(html) {
      if (nodes.has(html)) return;
      var node = recall(html);
      nodes.set(html, node);
      if (node === undefined) missing.push(html);
    }
    var texts = lines.map(function (line) {
      if (!Array.isArray(line)) return String(line);
      return line.length ? line.map(String) : "";
    });
    texts.forEach(function (text) {
      if (Array.isArray(text)) text.forEach(need);
      else need(text);
    });
    if (missing.length) {
      var fresh = cleanEach(missing);
      missing.forEach(function (html, i) {
        nodes.set(html, fresh[i]);
        remember(html, fresh[i]);
      });
    }
    function cleaned(html) { return document.importNode(nodes.get(html), true); }
    return texts.map(function (text) {
      if (!Array.isArray(text)) return cleaned(text);
      var line = cleaned(text[0]);
      var frame = line.firstElementChild || line;
      for (var p = 1; p < text.length; ++p) {
        var piece = cleaned(text[p]);
        while (piece.firstChild) frame.appendChild(piece.firstChild);
      }
      return line;
    });
  };
})();
