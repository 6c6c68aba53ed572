window.addEventListener('scroll', function () {
  var top = document.documentElement.scrollTop || document.body.scrollTop || window.pageYOffset;
  axios.get(qxcommand({m: "event", i: [!handle!], c: "_scroll", v: String(top)}),
    {headers: {shuntflag: [!shuntflag!]}})
    .then(resp => { me.procResp(resp.data); }, function () {}); // a lost one: the next tells
});
