// Custom scheme requests: copied on the UI thread, served on a worker
// thread, finished back on the UI thread (WebKit's request is UI-only).
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "engine/gobject_ptr.h"
#include "engine/web_context.h"

namespace engine {
namespace {

// The state of one request on its way through the threads. OnSchemeRequest fills it, ServeOnWorker
// adds body and response, and FinishOnUi reads the result. The task hands it from one step to the
// next, so it needs no lock. The task owns it and frees it through FreeJob; the handler is only
// borrowed from the registration.
struct Job {
  SchemeHandler* handler = nullptr;
  SchemeRequest request;
  GObjectPtr<GInputStream> body_stream;
  SchemeResponse response;
};

void FreeJob(gpointer data) { delete static_cast<Job*>(data); }

// Runs on the worker because reading can block. A read may return less than the buffer holds, so
// only count bytes are appended: a body of 40,000 bytes takes at least three reads, such as
// 16,384, 16,384 and 7,232.
void ReadBody(Job* job) {
  if (!job->body_stream) return;
  char buffer[16384];
  gssize count = 0;
  while ((count = g_input_stream_read(job->body_stream.get(), buffer, sizeof buffer, nullptr,
                                      nullptr)) > 0) {
    job->request.body.append(buffer, static_cast<size_t>(count));
  }
}

void ServeOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  ReadBody(job);
  job->response = (*job->handler)(job->request);
  // Returning the result makes GTask call FinishOnUi in the main context where the task was
  // created.
  g_task_return_boolean(task, TRUE);
}

void FinishOnUi(GObject* source, GAsyncResult* result, gpointer) {
  auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  const SchemeResponse& response = job->response;
  // A request the handler did not take must still be finished, or the page would wait for it
  // forever.
  if (!response.handled) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "File not found: %s",
                                job->request.url.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream owns a copy of the body; WebKit may read it after we return.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  auto stream = Adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = Adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), response.status, nullptr);
  if (!response.mime_type.empty())
    webkit_uri_scheme_response_set_content_type(reply.get(), response.mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// Repeated header names are kept as separate entries, in the order the iterator yields them.
void CopyHeaders(WebKitURISchemeRequest* request, SchemeRequest* out) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value))
    out->headers.emplace_back(name, value);
}

void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* job = new Job;
  job->handler = static_cast<SchemeHandler*>(data);
  job->request.url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  job->request.method = method ? method : "GET";
  CopyHeaders(request, &job->request);
  job->body_stream = Adopt(webkit_uri_scheme_request_get_http_body(request));
  // The task holds a reference to the request, its source object, until FinishOnUi has run, and
  // the running thread keeps the task itself alive after this local reference goes.
  auto task = Adopt(g_task_new(request, nullptr, FinishOnUi, nullptr));
  g_task_set_task_data(task.get(), job, FreeJob);
  g_task_run_in_thread(task.get(), ServeOnWorker);
}

void DeleteHandler(gpointer data) { delete static_cast<SchemeHandler*>(data); }

}  // namespace

void RegisterCustomScheme(const std::string& scheme) {
  WebKitWebContext* context = WebContext();
  if (!context) return;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// The handler is moved to the heap because it must outlive this call; WebKit frees it through
// DeleteHandler. Requests run on GTask's thread pool, so a handler must bear being called from
// several threads at once.
void RegisterSchemeHandler(const std::string& scheme, SchemeHandler handler) {
  WebKitWebContext* context = WebContext();
  if (!context) return;
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), OnSchemeRequest,
                                         new SchemeHandler(std::move(handler)), DeleteHandler);
}

}  // namespace engine
