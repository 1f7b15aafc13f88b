#!/usr/bin/env bash
# A real documentation site nobody here wrote, served by nginx on loopback:
# Debian's Python and Qt manuals under one document root, with a small index
# page linking both trees. Sourced by the crawl and batch benchmarks, which
# run inside a network namespace of their own (unshare -n): only loopback
# exists there, so no request, DNS query included, can leave the machine.
#
#   docsite_root DIR          make DIR/root (symlinks + index.html)
#   docsite_start DIR PORT    nginx on 127.0.0.1:PORT serving DIR/root
#   docsite_stop DIR
#   docsite_up DIR PORT       all of it inside the namespace: loopback up, the
#                             root, nginx (stopped on exit), and DIR/settings.json
#                             pinning docs.test and www.docs.test to it


docsite_root() {
  local dir=$1 root=$1/root
  mkdir -p "$root"
  ln -sfn /usr/share/doc/python3.11/html "$root/python"
  ln -sfn /usr/share/qt5/doc "$root/qt"
  {
    echo '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Manuals</title></head><body>'
    echo '<h1>Manuals</h1><ul><li><a href="python/index.html">Python 3.11</a></li>'
    local module
    for module in /usr/share/qt5/doc/*/; do
      module=$(basename "$module")
      local index="qt/$module/$module-index.html"
      [ "$module" = qmake ] && index="qt/qmake/qmake-manual.html"
      [ -e "$root/$index" ] && echo "<li><a href=\"$index\">Qt 5 $module</a></li>"
    done
    echo '</ul></body></html>'
  } >"$root/index.html"
}

docsite_start() {
  local dir=$1 port=$2
  mkdir -p "$dir/nginx/tmp"
  cat >"$dir/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 4;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/error.log warn;
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  client_body_temp_path $dir/nginx/tmp;
  proxy_temp_path $dir/nginx/tmp;
  fastcgi_temp_path $dir/nginx/tmp;
  uwsgi_temp_path $dir/nginx/tmp;
  scgi_temp_path $dir/nginx/tmp;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    server_name _;
    root $dir/root;
    disable_symlinks off;
    # nginx's ETag is the file's time and size, and Debian's manuals share one
    # time: wget2 would take pages of equal size for one and skip them.
    etag off;
  }
}
CONF
  # Its own output goes nowhere: a caller's pipe must not wait on it.
  nginx -c "$dir/nginx/nginx.conf" -p "$dir/nginx" </dev/null >/dev/null 2>&1 &
  local i
  for i in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.1
  done
  echo "nginx did not start" >&2
  return 1
}

docsite_stop() {
  local dir=$1
  [ -f "$dir/nginx/nginx.pid" ] && kill "$(cat "$dir/nginx/nginx.pid")" 2>/dev/null || true
  wait 2>/dev/null || true
}

docsite_up() {
  local dir=$1 port=$2
  ip link set lo up
  docsite_root "$dir"
  docsite_start "$dir" "$port" || exit 1
  trap "docsite_stop '$dir'" EXIT
  cat >"$dir/settings.json" <<JSON
{"RESOLVE": ["docs.test:$port:127.0.0.1", "www.docs.test:$port:127.0.0.1"], "RESOLVE_ONLY": true}
JSON
}
