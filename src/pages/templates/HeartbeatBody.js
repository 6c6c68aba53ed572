  qxHeartbeat().then(resp => { me.procResp(resp.data); }, function () {});
}, 200000);
// A tab back from the background or from sleep may have missed heartbeats: it asks at once.
document.addEventListener("visibilitychange", function () {
  if (document.visibilityState == "visible") qxProbeSession();
});
