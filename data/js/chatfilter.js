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

  function allowedImage(src) {
    var path = String(src);
    if (/^file:\/\//i.test(path)) {
      try {
        path = decodeURIComponent(path.slice(7));
      } catch (e) {
        return false;
      }
    }
    if (path.charAt(0) !== "/" || path.length > 1024) return false;
    if (/[^A-Za-z0-9\/._+~\-\u0080-\uffff]/.test(path)) return false;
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

  // Lines in, one sanitising pass for the whole batch: each line is wrapped so it can be taken out again.
  window.lhCleanLines = function (htmlList) {
    var joined = "";
    for (var i = 0; i < htmlList.length; ++i) joined += '<div class="lh-line">' + htmlList[i] + "</div>";
    var fragment = DOMPurify.sanitize(joined);
    // A picture without an allowed source shows nothing useful: drop it.
    var images = fragment.querySelectorAll("img:not([src])");
    for (var k = 0; k < images.length; ++k) images[k].remove();
    var lines = [];
    var node = fragment.firstChild;
    while (node) {
      var next = node.nextSibling;
      if (node.nodeType === 1 && node.classList.contains("lh-line")) lines.push(node);
      node = next;
    }
    return lines;
  };
})();
