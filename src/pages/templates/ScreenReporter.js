window.addEventListener("onorientationchange" in window ? "orientationchange" : "resize", function () {
  axios.get(qxcommand({m: "event", i: [!handle!], c: "_screen", os: (typeof os == "function" ? os() : 0),
      orientation: String(window.orientation),
      clientwidth: document.documentElement.clientWidth, clientheight: document.documentElement.clientHeight,
      innerwidth: window.innerWidth, innerheight: window.innerHeight,
      width: screen.width, height: screen.height}), {headers: {shuntflag: [!shuntflag!]}})
    .then(resp => { me.procResp(resp.data); });
}, false);
