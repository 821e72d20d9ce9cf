-- KLANGOR: the shared record of a practice on PostgreSQL (13 or newer).
--
-- Run once by the server's admin, as a superuser, in the database the programs will use:
--     createdb klangor
--     psql -v ON_ERROR_STOP=1 -d klangor -f klangor-server.sql
-- Running it again changes nothing. A later version of this file adds its numbered step below; running
-- the new file brings an older database forward by exactly the steps it lacks, like the local record.
--
-- Roles:
--   klangor_owner    owns the schema; for the admin (GRANT klangor_owner TO your_admin_login).
--   klangor_program  what the programs may do: add and read rows, mark a session's end, and delete a
--                    child only through klangor.erase_child(). Give it to one login per computer or one
--                    per practice:  CREATE ROLE praxis_pc1 LOGIN PASSWORD '…' IN ROLE klangor_program;

\set ON_ERROR_STOP on

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'klangor_owner') THEN
        CREATE ROLE klangor_owner NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'klangor_program') THEN
        CREATE ROLE klangor_program NOLOGIN;
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS klangor AUTHORIZATION klangor_owner;
REVOKE ALL ON SCHEMA klangor FROM PUBLIC;
GRANT USAGE ON SCHEMA klangor TO klangor_program;

CREATE TABLE IF NOT EXISTS klangor.schema_version (
    version integer PRIMARY KEY,
    applied timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE klangor.schema_version OWNER TO klangor_owner;

-- Step 1: children, sessions, attempts and the children deleted by the adult.
BEGIN;
SET LOCAL ROLE klangor_owner;
DO $step1$
BEGIN
IF EXISTS (SELECT FROM klangor.schema_version WHERE version = 1) THEN
    RETURN;
END IF;

-- Each row carries the transaction that wrote it (tx), so a computer can pull what is new without
-- missing a row whose transaction committed late.
CREATE TABLE klangor.children (
    id uuid PRIMARY KEY,
    name text NOT NULL UNIQUE CHECK (length(name) BETWEEN 1 AND 200),
    created_ms bigint NOT NULL,
    tx bigint NOT NULL DEFAULT pg_current_xact_id()::text::bigint,
    seq bigserial NOT NULL
);
CREATE TABLE klangor.sessions (
    id uuid PRIMARY KEY,
    child_id uuid NOT NULL REFERENCES klangor.children(id) ON DELETE CASCADE,
    program smallint NOT NULL CHECK (program IN (1, 2)),
    started_ms bigint NOT NULL,
    ended_ms bigint,
    tx bigint NOT NULL DEFAULT pg_current_xact_id()::text::bigint,
    seq bigserial NOT NULL
);
CREATE TABLE klangor.attempts (
    id uuid PRIMARY KEY,
    session_id uuid NOT NULL REFERENCES klangor.sessions(id) ON DELETE CASCADE,
    time_ms bigint NOT NULL,
    task integer NOT NULL,
    tempo_ms double precision NOT NULL,
    articulation double precision NOT NULL,
    instrument text NOT NULL,
    sound_mode text NOT NULL,
    first_attempt boolean NOT NULL,
    correct boolean NOT NULL,
    answer_ms double precision,
    offset_ms double precision,
    window_open_ms double precision,
    window_close_ms double precision,
    tx bigint NOT NULL DEFAULT pg_current_xact_id()::text::bigint,
    seq bigserial NOT NULL
);
-- Only the UUID of a deleted child stays: enough that no computer brings it back, nothing about the child.
CREATE TABLE klangor.erased_children (
    id uuid PRIMARY KEY,
    tx bigint NOT NULL DEFAULT pg_current_xact_id()::text::bigint,
    seq bigserial NOT NULL
);
CREATE INDEX children_pull ON klangor.children (tx, seq);
CREATE INDEX sessions_pull ON klangor.sessions (tx, seq);
CREATE INDEX attempts_pull ON klangor.attempts (tx, seq);
CREATE INDEX erased_pull ON klangor.erased_children (tx, seq);
CREATE INDEX attempts_by_session ON klangor.attempts (session_id);
CREATE INDEX sessions_by_child ON klangor.sessions (child_id);

-- A session's end arrives after its start; the changed row is pulled again.
CREATE FUNCTION klangor.touch_row() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
    NEW.tx := pg_current_xact_id()::text::bigint;
    RETURN NEW;
END
$f$;
CREATE TRIGGER sessions_touch BEFORE UPDATE ON klangor.sessions
    FOR EACH ROW EXECUTE FUNCTION klangor.touch_row();

-- The only way the programs delete: the child with all its sessions and attempts, leaving its UUID.
CREATE FUNCTION klangor.erase_child(child uuid) RETURNS void
    LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
    INSERT INTO klangor.erased_children (id) VALUES (child) ON CONFLICT DO NOTHING;
    DELETE FROM klangor.children WHERE id = child;
$f$;
REVOKE ALL ON FUNCTION klangor.erase_child(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION klangor.erase_child(uuid) TO klangor_program;

GRANT SELECT, INSERT ON klangor.children, klangor.sessions, klangor.attempts TO klangor_program;
GRANT SELECT ON klangor.erased_children, klangor.schema_version TO klangor_program;
GRANT UPDATE (ended_ms) ON klangor.sessions TO klangor_program;
GRANT USAGE ON SEQUENCE klangor.children_seq_seq, klangor.sessions_seq_seq, klangor.attempts_seq_seq
    TO klangor_program;

INSERT INTO klangor.schema_version (version) VALUES (1);
END
$step1$;
COMMIT;
