var qxReportScreen = function () {
  axios.get(qxcommand({m: "event", i: [!handle!], c: "_screen", os: (typeof os == "function" ? os() : 0),
      orientation: String(window.orientation),
      clientwidth: Math.round(document.documentElement.clientWidth * window.qxScale),
      clientheight: Math.round(document.documentElement.clientHeight * window.qxScale),
      innerwidth: Math.round(window.innerWidth * window.qxScale),
      innerheight: Math.round(window.innerHeight * window.qxScale),
      width: screen.width, height: screen.height}), {headers: {shuntflag: [!shuntflag!]}})
    .then(resp => { me.procResp(resp.data); }, function () {}); // a lost one: the next tells
};
// After a turn the page is measured once it has been fitted to the new width.
if ("onorientationchange" in window)
  window.addEventListener("orientationchange", function () {
    qxAfterTurn(function () {
      qxRefit();
      requestAnimationFrame(function () { setTimeout(qxReportScreen, 0); });
    });
  }, false);
else
  window.addEventListener("resize", qxReportScreen, false);
